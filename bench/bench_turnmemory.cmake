target_link_libraries(bench_turnmemory PRIVATE imaging)
# The program's side, a process of its own.
add_executable(turnmemory_driver ${CMAKE_CURRENT_SOURCE_DIR}/turnmemory_driver.cpp)
target_link_libraries(turnmemory_driver PRIVATE photo_core Qt6::Gui)
add_dependencies(bench_turnmemory turnmemory_driver)
