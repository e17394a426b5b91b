target_link_libraries(bench_open PRIVATE prod SQLite::SQLite3)
