target_link_libraries(bench_geom PRIVATE store)
