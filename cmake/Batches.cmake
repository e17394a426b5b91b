# Files a batch build (CMAKE_UNITY_BUILD, as CI builds: cmake/CI.cmake)
# compiles on their own rather than in one translation unit with the other
# files of their library or test program: each keeps a file-local name that
# another of those files also keeps (a dialog's kStrCaption, a test's
# fixture), or follows files whose Qt headers define `slots`.
#   <target> <file under the project root>
set(OMBRIX_COMPILED_ALONE
  plat src/plat/fileops.cpp
  store src/store/command/undo.cpp
  store src/store/db/kdzlib.cpp
  store src/store/exchange/nmeawriter.cpp
  store src/store/project/prjmgr.cpp
  map_core src/map/core/mapzoom.cpp
  map src/map/mainmapinput.cpp
  map src/map/mainmapview.cpp
  photo_core src/photo/core/kmz.cpp
  photo_core src/photo/core/photomgr.cpp
  photo_core src/photo/core/photo.cpp
  photo src/photo/photogrid.cpp
  photo src/photo/photomgrdlg.cpp
  photo src/photo/photolistdlg.cpp
  prod_dialogs src/app/prod/dialogs/destpropdlg.cpp
  prod_dialogs src/app/prod/dialogs/iconmgrdlg.cpp
  prod_dialogs src/app/prod/dialogs/iconselectordlg.cpp
  prod_dialogs src/app/prod/dialogs/optionsdlg.cpp
  prod_dialogs src/app/prod/dialogs/placemarkpropdlg.cpp
  prod_dialogs src/app/prod/dialogs/prjmgrdlg.cpp
  prod_dialogs src/app/prod/dialogs/renamedlg.cpp
  prod_dialogs src/app/prod/dialogs/tagselectordlg.cpp
  prod_dialogs src/app/prod/dialogs/xfolderdlg.cpp
  prod_joins src/app/prod/joins/mediapagesjoin.cpp
  test_utDM tests/utDM/unifile_test.cpp
  test_utDM tests/utDM/wstr_test.cpp
  test_settings tests/settings/registry_test.cpp
  test_settings tests/settings/zonetime_test.cpp
  test_store tests/store/project/prjmgr_test.cpp
  test_store tests/store/project/zipwriter_minizip_test.cpp
  test_logger_core tests/logger/core/logdecode_gpsbabel_test.cpp
  test_logger_core tests/logger/core/logdecode_sat_test.cpp
  test_logger_core tests/logger/core/logdecode_test.cpp
  test_imaging tests/imaging/camerawrite_test.cpp
  test_imaging tests/imaging/photowrite_test.cpp
  test_map tests/map/googlemaplive_test.cpp
  test_map tests/map/mapview_test.cpp
  test_map_core tests/map/core/rastermap_test.cpp
  test_photo_core tests/photo/core/photobatch_test.cpp
  tsan_kmzview src/photo/core/kmz.cpp
  tsan_kmzview src/photo/core/photo.cpp
  tsan_kmzview src/photo/core/photomgr.cpp
  test_prod tests/app/prod/options_test.cpp
  test_prod tests/app/prod/framesweep_test.cpp
  test_prod tests/app/prod/webmapjoin_test.cpp
)

function(ombrix_compile_alone)
  set(list ${OMBRIX_COMPILED_ALONE})
  list(LENGTH list n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET list ${i} target)
    list(GET list ${j} file)
    if(TARGET ${target})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
