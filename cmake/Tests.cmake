# The tests, the UI gallery and the benchmarks: everything `make test` builds beside the program.
# CMakeLists.txt includes this file when GoogleTest is there (scripts/install-deps --tests).
include(GoogleTest)

# Test code is compiled lighter than the program it tests: the libraries keep the build type's
# flags (-O2 -g), while the fixtures, the test bodies and the gallery take -O1 with line tables
# only, which halves the compiler's time on them and still names the line of every frame.
# (A Debug build keeps full debug information everywhere.)
set(YENDAR_TEST_COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")

# Gives a test-side target the tests' flags and their precompiled header. Its moc file is
# compiled without the header: test files hold no Q_OBJECT, so it is empty, and loading the
# header would be all of its cost.
function(yendar_test_code target)
  target_compile_options(${target} PRIVATE ${YENDAR_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM yendar_test_support)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

file(GLOB YENDAR_FIXTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/*.cpp)
list(FILTER YENDAR_FIXTURE_SOURCES EXCLUDE REGEX "/TestMain\\.cpp$")
add_library(yendar_test_support STATIC ${YENDAR_FIXTURE_SOURCES})
target_include_directories(yendar_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
# The fixtures and the tests use Qt's and the outside libraries' own calls (an HTTP server,
# signing an update, building archives, driving X) whatever layer they test.
target_link_libraries(yendar_test_support PUBLIC
  yendar_core yendar_storage yendar_platform yendar_linux yendar_updates GTest::gtest GTest::gmock
  Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent OpenSSL::Crypto ZLIB::ZLIB LibArchive::LibArchive
  X11::X11 X11::Xtst)
target_compile_definitions(yendar_test_support PUBLIC
  YENDAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}" YENDAR_BINARY_DIR="${CMAKE_BINARY_DIR}"
  YENDAR_CMAKE_COMMAND="${CMAKE_COMMAND}")
target_compile_options(yendar_test_support PRIVATE ${YENDAR_TEST_COMPILE_OPTIONS})
# One precompiled header for every test executable: its flags are the tests' own.
target_precompile_headers(yendar_test_support PRIVATE ${YENDAR_PCH_TESTS})

# The tests' main, compiled once with a QGuiApplication and once with a QApplication (the views'
# tests, the program's, and the platform tests that put a window of ours on screen).
add_library(yendar_test_main OBJECT ${CMAKE_SOURCE_DIR}/tests/fixtures/TestMain.cpp)
target_link_libraries(yendar_test_main PRIVATE yendar_test_support)
yendar_test_code(yendar_test_main)
add_library(yendar_test_main_widgets OBJECT ${CMAKE_SOURCE_DIR}/tests/fixtures/TestMain.cpp)
target_link_libraries(yendar_test_main_widgets PRIVATE yendar_test_support Qt6::Widgets)
target_compile_definitions(yendar_test_main_widgets PRIVATE YENDAR_TEST_WIDGETS)
yendar_test_code(yendar_test_main_widgets)

# A tests/ folder links its layer as the layer's own code sees it, and the fixtures (every
# test main opens the log of its data folder as main does). Beside that, what a folder's tests reach
# outside their layer: the platform tests read sessions through Presence, type through the paste
# road's typist, compile keymaps with xkbcommon, put a window of ours on screen and run system
# tools through the program's child-process runner; the update and web-service tests drive the
# feedback and update clients; the application's and the views' tests build the program's objects
# through the composition root.
set(YENDAR_TEST_LINKS_Platform yendar_presence yendar_paste yendar_transfer Qt6::Widgets PkgConfig::XKBCOMMON)
set(YENDAR_TEST_LINKS_Updates yendar_feedback)
set(YENDAR_TEST_LINKS_WebService yendar_feedback yendar_updates)
set(YENDAR_TEST_LINKS_App yendar_main)
set(YENDAR_TEST_LINKS_UI yendar_main)
set(YENDAR_TEST_WIDGET_FOLDERS UI Platform Main)

# A test executable of the tests/ folder `folder`: the folder's links, its layer, and the main
# (GUI_MAIN: the one without widgets whatever the folder).
function(yendar_test_executable target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "GUI_MAIN" "" "")
  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE yendar_test_support ${YENDAR_TEST_LINKS_${folder}})
  if(folder IN_LIST YENDAR_LAYERS)
    yendar_link_layer(${target} ${folder})
  endif()
  if(folder IN_LIST YENDAR_TEST_WIDGET_FOLDERS AND NOT arg_GUI_MAIN)
    target_link_libraries(${target} PRIVATE yendar_test_main_widgets)
  else()
    target_link_libraries(${target} PRIVATE yendar_test_main)
  endif()
  yendar_test_code(${target})
endfunction()

# The UI gallery (make gallery), built on the test fixtures.
add_subdirectory(gallery ${CMAKE_BINARY_DIR}/gallery-build)

# One executable per tests/ folder and label. A file's suffix gives its label:
# *SshdTest.cpp (real sshd), *X11Test.cpp (Xvfb), *DbusTest.cpp (session bus),
# *SlowTest.cpp; every other *Test.cpp is a unit test.
set(YENDAR_LABELS sshd x11 dbus slow)
file(GLOB YENDAR_TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${YENDAR_TEST_DIRS})
  get_filename_component(folder ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR folder STREQUAL "fixtures")
    continue()
  endif()
  file(GLOB all_tests CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  # The compositor tests get an executable each (below).
  list(FILTER all_tests EXCLUDE REGEX "WaylandTest\\.cpp$")
  set(unit_tests ${all_tests})
  foreach(label ${YENDAR_LABELS})
    string(SUBSTRING ${label} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${label} 1 -1 rest)
    list(FILTER unit_tests EXCLUDE REGEX "${first}${rest}Test\\.cpp$")
  endforeach()
  string(TOLOWER ${folder} lower)
  set(groups unit)
  set(sources_unit ${unit_tests})
  foreach(label ${YENDAR_LABELS})
    string(SUBSTRING ${label} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${label} 1 -1 rest)
    set(sources_${label} ${all_tests})
    list(FILTER sources_${label} INCLUDE REGEX "${first}${rest}Test\\.cpp$")
    list(APPEND groups ${label})
  endforeach()
  foreach(label ${groups})
    if(NOT sources_${label})
      continue()
    endif()
    set(target test_${lower}_${label})
    yendar_test_executable(${target} ${folder} ${sources_${label}})
    # The program's own tests run the built bundle.
    if(folder STREQUAL "Main")
      add_dependencies(${target} yendar)
    endif()
    gtest_discover_tests(${target}
      TEST_PREFIX "${lower}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} ENVIRONMENT "TZ=Asia/Shanghai" TIMEOUT 300)
    # Suites named *TimeZone* run again in a zone with daylight saving time.
    if(label STREQUAL "unit")
      gtest_discover_tests(${target}
        TEST_PREFIX "${lower}.berlin."
        TEST_FILTER "*TimeZone*"
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${label} ENVIRONMENT "TZ=Europe/Berlin" TIMEOUT 300)
    endif()
  endforeach()
endforeach()

# The compositor tests (label wayland): one executable per *WaylandTest.cpp, run whole, so that
# its tests share one compositor; it enters a private namespace first (PrivateNamespace).
add_executable(yendar-test-window ${CMAKE_SOURCE_DIR}/tests/fixtures/tools/TestWindow.cpp)
target_link_libraries(yendar-test-window PRIVATE Qt6::Widgets)
# Key presses on KWin's fake-input device, from the protocol plasma-wayland-protocols carries.
set(YENDAR_TEST_PROTOCOL_DIR ${CMAKE_BINARY_DIR}/test-protocols)
file(MAKE_DIRECTORY ${YENDAR_TEST_PROTOCOL_DIR})
set(fake_input_xml /usr/share/plasma-wayland-protocols/fake-input.xml)
add_custom_command(OUTPUT ${YENDAR_TEST_PROTOCOL_DIR}/fake-input-client-protocol.h
  COMMAND ${WAYLAND_SCANNER} client-header ${fake_input_xml} ${YENDAR_TEST_PROTOCOL_DIR}/fake-input-client-protocol.h DEPENDS ${fake_input_xml})
add_custom_command(OUTPUT ${YENDAR_TEST_PROTOCOL_DIR}/fake-input-protocol.c
  COMMAND ${WAYLAND_SCANNER} private-code ${fake_input_xml} ${YENDAR_TEST_PROTOCOL_DIR}/fake-input-protocol.c DEPENDS ${fake_input_xml})
add_executable(yendar-fake-key ${CMAKE_SOURCE_DIR}/tests/fixtures/tools/FakeKey.cpp
  ${YENDAR_TEST_PROTOCOL_DIR}/fake-input-client-protocol.h ${YENDAR_TEST_PROTOCOL_DIR}/fake-input-protocol.c)
target_include_directories(yendar-fake-key PRIVATE ${YENDAR_TEST_PROTOCOL_DIR})
target_link_libraries(yendar-fake-key PRIVATE PkgConfig::WAYLAND_CLIENT)
file(GLOB YENDAR_WAYLAND_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/*WaylandTest.cpp)
foreach(source ${YENDAR_WAYLAND_TESTS})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "WaylandTest$" "" short ${name})
  string(TOLOWER ${short} lower)
  set(target test_${lower}_wayland)
  get_filename_component(folder ${source} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  yendar_test_executable(${target} ${folder} GUI_MAIN ${source})
  target_link_libraries(${target} PRIVATE Qt6::DBus)
  add_dependencies(${target} yendar yendar-test-window yendar-fake-key)
  add_test(NAME wayland.${short} COMMAND ${target})
  # One compositor test at a time: each starts a whole desktop (and one keeps every core busy
  # on purpose while the program starts), and together they starve each other's compositors.
  set_tests_properties(wayland.${short} PROPERTIES LABELS wayland TIMEOUT 300 ENVIRONMENT "TZ=Asia/Shanghai"
    RESOURCE_LOCK compositor)
endforeach()
# The KWin test presses a key of its own through fake input (the user's Caps Lock).
target_include_directories(test_kwin_wayland PRIVATE ${YENDAR_PROTOCOL_DIR})
target_link_libraries(test_kwin_wayland PRIVATE PkgConfig::WAYLAND_CLIENT)

# --- benchmarks ----------------------------------------------------------------
# Compiled as the program is (they measure it), on the fixtures.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB YENDAR_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${YENDAR_BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE yendar_test_support yendar_ui yendar_main benchmark::benchmark)
    target_precompile_headers(bench_${name} REUSE_FROM yendar_core)
    # Measures the built program itself.
    if(name STREQUAL "capture_memory" OR name STREQUAL "capture_burst")
      add_dependencies(bench_${name} yendar)
    endif()
    # Its native window under sway.
    if(name STREQUAL "hotkey_sway")
      add_dependencies(bench_${name} yendar-test-window)
    endif()
  endforeach()
endif()
