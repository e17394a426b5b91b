target_link_libraries(bench_mapview PRIVATE map)
target_include_directories(bench_mapview PRIVATE ${PROJECT_SOURCE_DIR}/tests)
