target_link_libraries(bench_charts PRIVATE map)
