# How the targets build quickly: compiling a file of this project is mostly parsing the Qt and
# standard headers, so that is done once per kind of target, and the libraries compile their
# sources in batches.
#
# Precompiled headers: each kind of target reuses one set, made once per build (REUSE_FROM):
# `core` for libraries and programs without widgets (widgets stay out of them, as the layers
# say), `widgets` for the window's, `tests` for tests, whose flags differ (quillon_test_options).
# A set only serves where the flags it was made with hold; GCC refuses it otherwise
# (-Winvalid-pch, an error here), so a mismatch fails loudly. System headers only, so editing
# the project never remakes them. QtTest stays out: Qt defines QT_TESTCASE_SOURCEDIR per folder,
# and a set made with one folder's value is refused in every other. -DQUILLON_PCH=OFF builds
# without them (to check that every file includes what it uses).
option(QUILLON_PCH "Reuse precompiled Qt and standard headers" ON)
set(quillon_pch_core
  <algorithm> <array> <chrono> <cstdint> <deque> <functional> <memory> <optional> <utility> <vector>
  <QtCore/QtCore>)
set(quillon_pch_widgets ${quillon_pch_core}
  <QtGui/QColor> <QtGui/QFont> <QtGui/QKeyEvent> <QtGui/QMouseEvent>
  <QtWidgets/QApplication> <QtWidgets/QCheckBox> <QtWidgets/QComboBox> <QtWidgets/QLabel>
  <QtWidgets/QLineEdit> <QtWidgets/QMenu> <QtWidgets/QMessageBox> <QtWidgets/QPlainTextEdit>
  <QtWidgets/QPushButton> <QtWidgets/QWidget>)
set(quillon_pch_tests ${quillon_pch_widgets})

# Unity build of the libraries: a library's sources compile together in batches of up to eight
# (UNITY_BUILD_BATCH_SIZE), each header parsed once a batch. Names in anonymous namespaces are
# then shared within a batch, so two files of a library must not define the same one (the build
# says so); a file that cannot share gets SKIP_UNITY_BUILD_INCLUSION. Tests and programs compile
# file by file. -DQUILLON_UNITY=OFF compiles the libraries file by file too.
option(QUILLON_UNITY "Compile each library's sources in batches" ON)

# quillon_reuse_pch(<target> <core|widgets|tests>)
function(quillon_reuse_pch target kind)
  if(NOT QUILLON_PCH)
    return()
  endif()
  if(kind STREQUAL "tests" AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(kind widgets) # quillon_test_options add nothing there
  endif()
  set(host quillon_pch_${kind})
  if(NOT TARGET ${host})
    set(source ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled headers of kind ${kind}.\n")
    add_library(${host} STATIC ${source})
    if(kind STREQUAL "core")
      target_link_libraries(${host} PRIVATE Qt6::Core)
    else()
      target_link_libraries(${host} PRIVATE Qt6::Widgets)
    endif()
    if(kind STREQUAL "tests")
      target_compile_options(${host} PRIVATE ${quillon_test_options})
    endif()
    set_target_properties(${host} PROPERTIES AUTOMOC OFF)
    target_precompile_headers(${host} PRIVATE ${quillon_pch_${kind}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# quillon_qt_kind(<out> <libs...>): `widgets` if linking these gives a target the widget defines,
# else `core`. Knows the libraries defined so far (the layers are added bottom up).
function(quillon_qt_kind out)
  set(kind core)
  foreach(lib ${ARGN})
    if(lib STREQUAL "Qt6::Widgets")
      set(kind widgets)
    elseif(TARGET ${lib})
      get_target_property(widgets ${lib} QUILLON_WIDGETS)
      if(widgets)
        set(kind widgets)
      endif()
    endif()
  endforeach()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

# quillon_library(<target> SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>]
#                 [PREFIX <include prefix>] [PCH <core|widgets|tests>])
#
# One static library per folder. Its headers are reachable only as "<prefix>/<Header>.h" and only
# from targets that link it: each library publishes a folder of its own under
# <build>/include/<target>/ holding links to just its headers. No target sees src/ as a whole, so
# an include against the layers (a lower folder including an upper one) fails to compile instead
# of building silently. The prefix defaults to the folder's path below src/ (or below the
# repository for sim/ and tests/). PCH: the precompiled headers it reuses, when its links do not
# tell (a test helper library).
function(quillon_library name)
  cmake_parse_arguments(L "" "PREFIX;PCH" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT L_PREFIX)
    file(RELATIVE_PATH L_PREFIX ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    if(L_PREFIX MATCHES "^\\.\\.")
      file(RELATIVE_PATH L_PREFIX ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
      string(REGEX REPLACE "^tests/" "" L_PREFIX ${L_PREFIX})
    endif()
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${QUILLON_UNITY})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(source ${L_SOURCES})
    if(source MATCHES "\\.h$")
      get_filename_component(header ${source} ABSOLUTE)
      file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${header})
      get_filename_component(folder ${root}/${L_PREFIX}/${relative} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${header} ${root}/${L_PREFIX}/${relative} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  quillon_qt_kind(interface_kind ${L_PUBLIC})
  if(interface_kind STREQUAL "widgets")
    set_target_properties(${name} PROPERTIES QUILLON_WIDGETS TRUE)
  endif()
  if(NOT L_PCH)
    quillon_qt_kind(L_PCH ${L_PUBLIC} ${L_PRIVATE})
  endif()
  quillon_reuse_pch(${name} ${L_PCH})
endfunction()

# quillon_program(<target> SOURCES <files...> LIBS <targets...>): a program of this project,
# installed into the prefix's bin folder by `cmake --install` and in the .deb.
include(GNUInstallDirs)
function(quillon_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  quillon_qt_kind(kind ${P_LIBS})
  quillon_reuse_pch(${name} ${kind})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
