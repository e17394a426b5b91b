target_link_libraries(bench_charts PRIVATE map_core Qt6::Widgets)
