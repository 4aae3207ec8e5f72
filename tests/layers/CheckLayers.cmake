# Fails when a source file includes a folder above its own.
#
#   cmake -DSRC_DIR=<repo>/src -DAPP_DIR=<repo>/app -P CheckLayers.cmake
#
# The layers, lowest first (design.md): a file may include its own folder and
# folders of a lower rank only. Folders of equal rank do not include each
# other. A ui/ subfolder sits just above the rest of its folder; code outside
# ui/ never includes a ui/ folder (that is where QtWidgets lives). The windows
# of main/ include only main/, entry/, print/ and core/: the stores, the
# cost-bearer directory and the builder reach them through GUI-free classes
# of main/.
#
# Inside main/, every file sits in a feature folder (main/<feature>/ with its
# own ui/). A feature includes only itself, session/ and common/ (the
# shared seams and widgets; common/ has only a ui/); window/ (the main
# window) includes every feature, and nothing outside window/ and app/
# includes it.
cmake_minimum_required(VERSION 3.25)

set(rank_core 0)
set(rank_kt 1)
set(rank_sgb 2)
set(rank_store 3)
set(rank_job 4)
set(rank_transfer 5)
set(rank_platform 5)
set(rank_entry 6)
set(rank_print 6)
set(rank_main 7)
set(rank_app 9)

# "entry/ui/X.h" -> folder "entry", ui TRUE; "core/Table.h" -> "core", FALSE;
# "main/orders/ui/X.h" -> folder "main", ui TRUE, feature "orders".
function(layer_of path out_folder out_ui out_feature)
  string(REPLACE "/" ";" parts "${path}")
  list(GET parts 0 folder)
  set(is_ui FALSE)
  set(feature "")
  set(first 1)
  list(LENGTH parts n)
  if(folder STREQUAL "main" AND n GREATER 2)
    list(GET parts 1 feature)
    set(first 2)
  endif()
  math(EXPR need "${first} + 1")
  if(n GREATER need)
    list(GET parts ${first} sub)
    if(sub STREQUAL "ui")
      set(is_ui TRUE)
    endif()
  endif()
  set(${out_folder} "${folder}" PARENT_SCOPE)
  set(${out_ui} ${is_ui} PARENT_SCOPE)
  set(${out_feature} "${feature}" PARENT_SCOPE)
endfunction()

# Whether a file of feature `own` may include a file of feature `inc`: its
# own, the shared session/ and common/, and every feature from window/.
function(feature_allows own inc out)
  set(ok FALSE)
  if(own STREQUAL inc OR own STREQUAL "window" OR inc STREQUAL "session" OR inc STREQUAL "common")
    set(ok TRUE)
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# Rank times two, plus one for a ui/ subfolder.
function(level_of folder is_ui out)
  if(NOT DEFINED rank_${folder})
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR level "${rank_${folder}} * 2")
  if(is_ui)
    math(EXPR level "${level} + 1")
  endif()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

set(violations "")
set(checked 0)
foreach(root_var SRC_DIR APP_DIR)
  set(root "${${root_var}}")
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*.h" "${root}/*.cpp")
  foreach(rel IN LISTS files)
    if(root_var STREQUAL "APP_DIR")
      set(own_folder app)
      set(own_ui FALSE)
      set(own_feature "")
    else()
      layer_of("${rel}" own_folder own_ui own_feature)
    endif()
    if(own_folder STREQUAL "main" AND own_feature STREQUAL "")
      list(APPEND violations "${rel}: outside a feature folder of main/")
      continue()
    endif()
    level_of(${own_folder} ${own_ui} own_level)
    if(own_level STREQUAL "")
      list(APPEND violations "${rel}: folder '${own_folder}' has no layer")
      continue()
    endif()
    file(STRINGS "${root}/${rel}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
      if(NOT inc MATCHES "/")
        continue() # a file of the same folder
      endif()
      if(root_var STREQUAL "APP_DIR" AND EXISTS "${root}/${inc}")
        continue() # the programs' own files
      endif()
      math(EXPR checked "${checked} + 1")
      layer_of("${inc}" inc_folder inc_ui inc_feature)
      if(inc_folder STREQUAL "main" AND inc_feature STREQUAL "window" AND NOT own_folder STREQUAL "app"
         AND NOT own_feature STREQUAL "window")
        list(APPEND violations "${rel}: includes ${inc} (the main window outside window/)")
        continue()
      endif()
      if(inc_folder STREQUAL own_folder)
        if(inc_ui AND NOT own_ui)
          list(APPEND violations "${rel}: includes ${inc} (ui/ from outside ui/)")
        elseif(own_folder STREQUAL "main")
          feature_allows("${own_feature}" "${inc_feature}" allowed)
          if(NOT allowed)
            list(APPEND violations "${rel}: includes ${inc} (another feature)")
          endif()
        endif()
        continue()
      endif()
      level_of(${inc_folder} ${inc_ui} inc_level)
      if(inc_level STREQUAL "")
        list(APPEND violations "${rel}: includes ${inc} (folder '${inc_folder}' has no layer)")
      elseif(inc_ui AND NOT own_ui AND NOT own_folder STREQUAL "app")
        list(APPEND violations "${rel}: includes ${inc} (ui/ from outside ui/)")
      elseif(NOT rank_${inc_folder} LESS rank_${own_folder})
        list(APPEND violations "${rel}: includes ${inc} (a folder at or above its own)")
      elseif(own_folder STREQUAL "main" AND own_ui AND NOT inc_folder MATCHES "^(core|entry|print)$")
        list(APPEND violations "${rel}: includes ${inc} (a window reaches the stores through main/)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no include between folders found under ${SRC_DIR}: wrong directory?")
endif()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
message(STATUS "layers: ${checked} includes between folders, all downwards")
