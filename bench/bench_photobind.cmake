target_link_libraries(bench_photobind PRIVATE photo_core logger_core mtkimage)
# The program's side of the comparison, a process of its own.
add_executable(photobind_driver ${CMAKE_CURRENT_SOURCE_DIR}/photobind_driver.cpp)
target_link_libraries(photobind_driver PRIVATE photo logger Qt6::Widgets)
add_dependencies(bench_photobind photobind_driver)
