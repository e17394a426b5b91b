target_link_libraries(bench_utDM PRIVATE utDM)
