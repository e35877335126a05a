# Fails when a layer reaches above itself, directly or through any file it
# includes: device <- operations <- settings <- app (each may include only
# itself and the layers to its left), or uses a Qt module its layer must not.
#
# Run by the kxlayers target; by hand:
#   cmake -DSOURCE_DIR=<repository> -DQT_INCLUDE_DIR=<Qt header root>
#         [-DSYSTEM_INCLUDE_DIRS=<dir>|<dir>...] [-DBINARY_DIR=<build tree>]
#         -P cmake/CheckLayers.cmake
#
# Every include is resolved to each file the compiler could open for it, so
# spelling (quotes or angle brackets, "..", spacing, comments, line splices)
# does not matter. An include that opens nothing fails as well: a header that
# only appears later in the build, or through a folder added to a lower
# layer's include path, would otherwise go unseen. Conditions (#if) are not
# evaluated: a disabled include still counts, as a -D can enable it.
cmake_minimum_required(VERSION 3.22)

# The layers, lowest first; each is the folder of that name in the repository.
set(LAYERS device operations settings app)

# The layers each layer's files may include.
set(ALLOWED_LAYERS_device     device)
set(ALLOWED_LAYERS_operations device operations)
set(ALLOWED_LAYERS_settings   device operations settings)
set(ALLOWED_LAYERS_app        device operations settings app)

# The Qt modules each layer may include (ALL: any). The device and the card
# operations stay free of the GUI so that they build and test without one.
set(ALLOWED_QT_device     QtCore QtSerialPort)
set(ALLOWED_QT_operations QtCore)
set(ALLOWED_QT_settings   QtCore QtGui QtWidgets)
set(ALLOWED_QT_app        ALL)

# Names read as C/C++ source (matched in lower case), with the ".in" template
# a header is configured from. A layer file of any other name is read too as
# soon as something includes it.
set(SOURCE_NAME_REGEX "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inl|ipp)(\\.in)?$")

# Includes that may name a file not there yet: AUTOMOC writes them later.
set(MOC_NAME_REGEX "^(moc_[^/]+\\.cpp|[^/]+\\.moc)$")

# Characters that would break CMake lists while a line is being read.
string(ASCII 1 SEMICOLON_MARK)
string(ASCII 2 OPEN_MARK)
string(ASCII 3 CLOSE_MARK)
string(ASCII 4 FIELD)
string(ASCII 5 BACKSLASH_MARK)
# The byte order mark the compiler skips at the start of a file.
string(ASCII 239 187 191 BYTE_ORDER_MARK)
# The blanks the preprocessor accepts inside a directive.
string(ASCII 11 VT)
string(ASCII 12 FF)
set(BLANK "[ \t${VT}${FF}]")
# "#" and its digraph and trigraph spellings, then the keywords that include.
set(HASH "(#|%:|\\?\\?=)")
set(DIRECTIVE_REGEX "^${BLANK}*${HASH}${BLANK}*(include_next|include|import)([^A-Za-z0-9_].*)?$")
# A comment closed on the same line; it reads as a blank.
set(COMMENT_REGEX "/\\*([^*]|\\*+[^*/])*\\*+/")

# ---------------------------------------------------------------- inputs

function(require_directory name)
    if(NOT IS_DIRECTORY "${${name}}")
        message(FATAL_ERROR "CheckLayers: -D${name}=<folder> is required (got '${${name}}')")
    endif()
endfunction()

require_directory(SOURCE_DIR)
require_directory(QT_INCLUDE_DIR)
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)
file(REAL_PATH "${QT_INCLUDE_DIR}" QT_INCLUDE_DIR)

# Where the project's own files live: the sources and the build tree.
set(REPO_DIRS "${SOURCE_DIR}")
# The folders the build searches for the project's headers: the repository
# root, and the build tree with the include folder AUTOMOC gives each target.
set(INCLUDE_ROOTS "${SOURCE_DIR}")
if(BINARY_DIR AND IS_DIRECTORY "${BINARY_DIR}")
    file(REAL_PATH "${BINARY_DIR}" BINARY_DIR)
    list(APPEND REPO_DIRS "${BINARY_DIR}")
    file(GLOB autogen_includes LIST_DIRECTORIES true "${BINARY_DIR}/*_autogen/include")
    list(APPEND INCLUDE_ROOTS "${BINARY_DIR}" ${autogen_includes})
endif()
# The folders outside the project: the compiler's and the packages', Qt's
# root and every Qt module (where a bare <QWidget> is found).
string(REPLACE "|" ";" OUTSIDE_DIRS "${SYSTEM_INCLUDE_DIRS}")
list(REMOVE_ITEM OUTSIDE_DIRS "")
file(GLOB qt_modules LIST_DIRECTORIES true "${QT_INCLUDE_DIR}/Qt*")
list(APPEND OUTSIDE_DIRS "${QT_INCLUDE_DIR}" ${qt_modules})

# ---------------------------------------------------------------- paths

# Sets ${out} to TRUE when path lies inside folder.
function(is_under path folder out)
    string(FIND "${path}/" "${folder}/" position)
    if(position EQUAL 0)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(is_in_repo path out)
    foreach(root IN LISTS REPO_DIRS)
        is_under("${path}" "${root}" inside)
        if(inside)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# The path as shown in a report: relative to the repository when inside it.
function(shown_path path out)
    foreach(root IN LISTS REPO_DIRS)
        is_under("${path}" "${root}" inside)
        if(inside)
            file(RELATIVE_PATH path "${root}" "${path}")
            break()
        endif()
    endforeach()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

# What a file is: "layer:<name>", "qt:<module>", "repo" (the project's, in no
# layer) or "outside".
function(classify path out)
    foreach(root IN LISTS REPO_DIRS)
        foreach(layer IN LISTS LAYERS)
            is_under("${path}" "${root}/${layer}" inside)
            if(inside)
                set(${out} "layer:${layer}" PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
    is_under("${path}" "${QT_INCLUDE_DIR}" inside)
    if(inside)
        file(RELATIVE_PATH below "${QT_INCLUDE_DIR}" "${path}")
        string(REGEX REPLACE "/.*" "" module "${below}")
        set(${out} "qt:${module}" PARENT_SCOPE)
        return()
    endif()
    is_in_repo("${path}" inside)
    if(inside)
        set(${out} "repo" PARENT_SCOPE)
    else()
        set(${out} "outside" PARENT_SCOPE)
    endif()
endfunction()

# Every file the compiler could open for an include: beside the including
# file, then in each include folder. Both the path as written (normalised)
# and the path behind any symbolic link are given.
function(resolve includer name out)
    if(IS_ABSOLUTE "${name}")
        set(candidates "${name}")
    else()
        get_filename_component(folder "${includer}" DIRECTORY)
        set(candidates "")
        foreach(base IN LISTS folder INCLUDE_ROOTS OUTSIDE_DIRS)
            list(APPEND candidates "${base}/${name}")
        endforeach()
    endif()
    set(hits "")
    foreach(candidate IN LISTS candidates)
        if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
            cmake_path(NORMAL_PATH candidate OUTPUT_VARIABLE written)
            file(REAL_PATH "${candidate}" real)
            list(APPEND hits "${written}" "${real}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES hits)
    set(${out} "${hits}" PARENT_SCOPE)
endfunction()

# TRUE when an include written in includer leaves the project's folders.
function(climbs_out includer name out)
    set(${out} FALSE PARENT_SCOPE)
    if(IS_ABSOLUTE "${name}")
        set(path "${name}")
    elseif(name MATCHES "(^|[/\\\\])\\.\\.([/\\\\]|$)")
        get_filename_component(folder "${includer}" DIRECTORY)
        set(path "${folder}/${name}")
    else()
        return()
    endif()
    cmake_path(NORMAL_PATH path)
    is_in_repo("${path}" inside)
    if(NOT inside)
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# The layer a folder of the include names, if any ("../App/x.h" names app).
function(named_layer name out)
    string(TOLOWER "${name}" lower)
    string(REPLACE "\\" "/" lower "${lower}")
    string(REPLACE "/" ";" parts "${lower}")
    list(POP_BACK parts)
    foreach(layer IN LISTS LAYERS)
        if(layer IN_LIST parts)
            set(${out} "${layer}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------- reading

# The lines of a file as a list, with list-breaking characters masked.
function(read_lines file out)
    file(READ "${file}" text)
    string(FIND "${text}" "${BYTE_ORDER_MARK}" position)
    if(position EQUAL 0)
        string(SUBSTRING "${text}" 3 -1 text)
    endif()
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\r" "\n" text "${text}")
    string(REPLACE "\\" "${BACKSLASH_MARK}" text "${text}")
    string(REPLACE ";" "${SEMICOLON_MARK}" text "${text}")
    string(REPLACE "[" "${OPEN_MARK}" text "${text}")
    string(REPLACE "]" "${CLOSE_MARK}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(unmask text out)
    string(REPLACE "${BACKSLASH_MARK}" "\\" text "${text}")
    string(REPLACE "${SEMICOLON_MARK}" ";" text "${text}")
    string(REPLACE "${OPEN_MARK}" "[" text "${text}")
    string(REPLACE "${CLOSE_MARK}" "]" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The ways a logical line can begin a directive: as it is, and after each
# "*/" (a comment opened on an earlier line may end just before a "#").
function(line_starts text out)
    set(starts "${text}")
    set(rest "${text}")
    string(FIND "${rest}" "*/" position)
    while(position GREATER -1)
        math(EXPR position "${position} + 2")
        string(SUBSTRING "${rest}" ${position} -1 rest)
        list(APPEND starts "${rest}")
        string(FIND "${rest}" "*/" position)
    endwhile()
    set(${out} "${starts}" PARENT_SCOPE)
endfunction()

# Reads one logical line. Sets ${out} to "" (no include), "OPEN" (a comment
# inside the directive runs on to the next line) or "<form><FIELD><name>"
# where form is quote, angle or macro.
function(parse_directive text out)
    set(${out} "" PARENT_SCOPE)
    line_starts("${text}" starts)
    foreach(start IN LISTS starts)
        string(REGEX REPLACE "${COMMENT_REGEX}" " " start "${start}")
        string(REGEX REPLACE "//.*" "" uncommented "${start}")
        if(start MATCHES "${DIRECTIVE_REGEX}")
            set(argument "${CMAKE_MATCH_3}")
            if(argument MATCHES "^${BLANK}*\"([^\"]*)\"")
                set(${out} "quote${FIELD}${CMAKE_MATCH_1}" PARENT_SCOPE)
            elseif(argument MATCHES "^${BLANK}*<([^>]*)>")
                set(${out} "angle${FIELD}${CMAKE_MATCH_1}" PARENT_SCOPE)
            elseif(uncommented MATCHES "/\\*")
                set(${out} "OPEN" PARENT_SCOPE)
            else()
                set(${out} "macro${FIELD}${argument}" PARENT_SCOPE)
            endif()
            return()
        elseif(uncommented MATCHES "^${BLANK}*${HASH}${BLANK}*/\\*")
            set(${out} "OPEN" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# The includes of a file, one entry "<line><FIELD><text><FIELD><form><FIELD><name>"
# each; backslash-newline splices and comments spanning lines are joined first.
function(read_includes file out)
    read_lines("${file}" lines)
    set(found "")
    set(number 0)
    set(joined "")
    set(joining FALSE)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT joining)
            set(first ${number})
            set(joined "")
        endif()
        if(line MATCHES "${BACKSLASH_MARK}${BLANK}*$")
            string(REGEX REPLACE "${BACKSLASH_MARK}${BLANK}*$" "" line "${line}")
            string(APPEND joined "${line}")
            set(joining TRUE)
            continue()
        endif()
        string(APPEND joined "${line}")
        parse_directive("${joined}" directive)
        if(directive STREQUAL "OPEN")
            string(APPEND joined " ")
            set(joining TRUE)
            continue()
        endif()
        set(joining FALSE)
        if(NOT "${directive}" STREQUAL "")
            string(STRIP "${joined}" shown)
            list(APPEND found "${first}${FIELD}${shown}${FIELD}${directive}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------- checking

# A file waiting to be read: the layer its includes count for, and the
# chain of includes that led to it ("" for a file of that layer).
function(enqueue layer file via)
    file(REAL_PATH "${file}" real)
    set(key "${layer}${FIELD}${real}")
    get_property(seen GLOBAL PROPERTY LAYER_SEEN)
    if(NOT key IN_LIST seen)
        set_property(GLOBAL APPEND PROPERTY LAYER_SEEN "${key}")
        set_property(GLOBAL APPEND PROPERTY LAYER_QUEUE "${layer}${FIELD}${file}${FIELD}${via}")
    endif()
endfunction()

function(report where text why)
    set_property(GLOBAL APPEND PROPERTY LAYER_VIOLATIONS "${where}: ${text}: ${why}")
endfunction()

# Why an include that opens no file fails.
function(explain_missing name out)
    named_layer("${name}" layer)
    if(layer)
        set(${out} "no such file in ${layer}" PARENT_SCOPE)
    else()
        set(${out} "opens no file of the project, Qt or the system" PARENT_SCOPE)
    endif()
endfunction()

# Checks one file the include opens against the tables of layer.
function(check_hit layer hit where text why_out)
    set(why "")
    classify("${hit}" kind)
    shown_path("${hit}" shown)
    if(kind MATCHES "^layer:(.*)")
        set(target "${CMAKE_MATCH_1}")
        if(target IN_LIST ALLOWED_LAYERS_${layer})
            enqueue(${target} "${hit}" "")
        else()
            set(why "${layer} may not include ${target} (${shown})")
        endif()
    elseif(kind MATCHES "^qt:(.*)")
        set(module "${CMAKE_MATCH_1}")
        if(NOT "ALL" IN_LIST ALLOWED_QT_${layer} AND NOT module IN_LIST ALLOWED_QT_${layer})
            set(why "${layer} may not use ${module} (${shown})")
        endif()
    elseif(kind STREQUAL "repo")
        enqueue(${layer} "${hit}" "${where} -> ")
    endif()
    set(${why_out} "${why}" PARENT_SCOPE)
endfunction()

# Checks one include of file, read for layer.
function(check_include layer file where text form name)
    unmask("${name}" name)
    if(form STREQUAL "macro")
        report("${where}" "${text}" "an include through a macro cannot be checked")
        return()
    endif()
    set(reasons "")
    climbs_out("${file}" "${name}" outside)
    if(outside)
        list(APPEND reasons "climbs out of the repository")
    endif()
    resolve("${file}" "${name}" hits)
    if("${hits}" STREQUAL "" AND NOT name MATCHES "${MOC_NAME_REGEX}")
        explain_missing("${name}" why)
        list(APPEND reasons "${why}")
    endif()
    foreach(hit IN LISTS hits)
        check_hit(${layer} "${hit}" "${where}" "${text}" why)
        list(APPEND reasons ${why})
    endforeach()
    list(REMOVE_DUPLICATES reasons)
    foreach(why IN LISTS reasons)
        report("${where}" "${text}" "${why}")
    endforeach()
endfunction()

# Checks every include of one queued file.
function(check_file layer file via)
    shown_path("${file}" shown)
    read_includes("${file}" includes)
    set_property(GLOBAL APPEND PROPERTY LAYER_READ "${file}")
    foreach(entry IN LISTS includes)
        string(REPLACE "${FIELD}" ";" fields "${entry}")
        list(GET fields 0 line)
        list(GET fields 1 text)
        list(GET fields 2 form)
        list(GET fields 3 name)
        check_include(${layer} "${file}" "${via}${shown}:${line}" "${text}" ${form} "${name}")
    endforeach()
endfunction()

# Every C/C++ file under each layer folder, at any depth.
function(queue_layer_sources)
    foreach(layer IN LISTS LAYERS)
        file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_DIR}/${layer}/*")
        foreach(file IN LISTS files)
            get_filename_component(name "${file}" NAME)
            string(TOLOWER "${name}" name)
            if(name MATCHES "${SOURCE_NAME_REGEX}")
                enqueue(${layer} "${file}" "")
            endif()
        endforeach()
    endforeach()
endfunction()

# ---------------------------------------------------------------- main

queue_layer_sources()
while(TRUE)
    get_property(queue GLOBAL PROPERTY LAYER_QUEUE)
    if("${queue}" STREQUAL "")
        break()
    endif()
    set_property(GLOBAL PROPERTY LAYER_QUEUE "")
    foreach(entry IN LISTS queue)
        string(REPLACE "${FIELD}" ";" fields "${entry}")
        list(GET fields 0 layer)
        list(GET fields 1 file)
        list(LENGTH fields count)
        set(via "")
        if(count GREATER 2)
            list(GET fields 2 via)
        endif()
        check_file(${layer} "${file}" "${via}")
    endforeach()
endwhile()

get_property(violations GLOBAL PROPERTY LAYER_VIOLATIONS)
if(NOT "${violations}" STREQUAL "")
    list(LENGTH violations count)
    list(JOIN violations "\n  " listed)
    unmask("${listed}" listed)
    message(FATAL_ERROR "${count} include(s) break the layers:\n  ${listed}")
endif()
get_property(read GLOBAL PROPERTY LAYER_READ)
list(LENGTH read count)
message(STATUS "Layers hold: ${count} files read")
