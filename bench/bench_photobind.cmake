target_link_libraries(bench_photobind PRIVATE photo_core logger_core mtkimage)
# The camera set reads the real cameras' EXIF blocks the tests use.
target_compile_definitions(bench_photobind PRIVATE OMBRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The program's side of the comparison, a process of its own.
add_executable(photobind_driver ${CMAKE_CURRENT_SOURCE_DIR}/photobind_driver.cpp)
target_link_libraries(photobind_driver PRIVATE photo logger Qt6::Widgets)
add_dependencies(bench_photobind photobind_driver)
