# Libraries and programs compile their sources a few at a time in combined
# sources (cmake/qel_unity.py groups them): most of a source's compile time
# goes to the headers it shares with its neighbours, and the sanitizer build
# carries fewer copies of the same instrumentation data.
#
#   qel_unity(<folder>)
#
# takes every library and program defined in the folder and below. A source
# outside the folder or in a Support folder, one with compile settings of its
# own other than options (sources with the same options are grouped together
# and their combined source gets them), one that two targets share, and one
# that includes its own moc output stays on its own. QEL_UNITY=OFF compiles
# every source alone.
option(QEL_UNITY "Compile sources a few at a time" ON)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# qel_unity_quiet(<warning option> <source> ...): a warning GCC gives about
# these sources only once they are compiled with neighbours is off in the
# combined source that holds one of them, and nowhere else. Paths are from
# the source root.
function(qel_unity_quiet option)
    foreach(source ${ARGN})
        set(full "${PROJECT_SOURCE_DIR}/${source}")
        if(NOT EXISTS "${full}")
            message(FATAL_ERROR "qel_unity_quiet: no source ${source}")
        endif()
        set_property(GLOBAL APPEND PROPERTY "QEL_UNITY_QUIET_${full}" ${option})
    endforeach()
endfunction()

function(qel_unity_collect dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        qel_unity_collect("${sub}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The target's sources as absolute paths.
function(qel_unity_sources target out)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(result "")
    foreach(source ${sources})
        if(IS_ABSOLUTE "${source}")
            set(full "${source}")
        else()
            set(full "${source_dir}/${source}")
        endif()
        cmake_path(NORMAL_PATH full)
        list(APPEND result "${full}")
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(qel_unity_target target folder)
    qel_unity_sources(${target} sources)
    set(partitions "")
    foreach(source ${sources})
        set(full "${source}")
        if(NOT full MATCHES "\\.cpp$")
            continue()
        endif()
        cmake_path(IS_PREFIX folder "${full}" NORMALIZE inside)
        if(NOT inside OR full MATCHES "/Support/")
            continue()
        endif()
        set(own "")
        foreach(property COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                         HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION SKIP_AUTOGEN GENERATED)
            get_source_file_property(value "${full}" TARGET_DIRECTORY ${target} ${property})
            if(value)
                set(own TRUE)
            endif()
        endforeach()
        if(own)
            continue()
        endif()
        get_property(users GLOBAL PROPERTY "QEL_UNITY_USERS_${full}")
        list(LENGTH users user_count)
        if(user_count GREATER 1)
            continue()
        endif()
        file(STRINGS "${full}" moc_include REGEX "#include \"[^\"]*\\.moc\"")
        if(moc_include)
            continue()
        endif()
        get_source_file_property(options "${full}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        if(NOT options)
            set(options "")
        endif()
        string(MD5 key "${options}")
        if(NOT key IN_LIST partitions)
            list(APPEND partitions ${key})
            set(options_${key} "${options}")
            set(candidates_${key} "")
        endif()
        list(APPEND candidates_${key} "${full}")
    endforeach()
    set(added FALSE)
    set(number 0)
    foreach(key ${partitions})
        list(LENGTH candidates_${key} count)
        if(count GREATER 1)
            qel_unity_partition(${target} ${number} "${options_${key}}" ${candidates_${key}})
            if(partition_added)
                set(added TRUE)
            endif()
        endif()
        math(EXPR number "${number} + 1")
    endforeach()
    if(added)
        # The combined sources name their members by their path from here.
        target_include_directories(${target} AFTER PRIVATE "${PROJECT_SOURCE_DIR}")
    endif()
endfunction()

# One set of sources with the same compile options.
function(qel_unity_partition target number options)
    set(candidates ${ARGN})
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(name ${target})
    if(number GREATER 0)
        set(name ${target}_${number})
    endif()
    execute_process(
        COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/qel_unity.py"
                "${PROJECT_SOURCE_DIR}" "${binary_dir}/unity" ${name} ${candidates}
        OUTPUT_VARIABLE groups RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "grouping the sources of ${target} failed")
    endif()
    string(REPLACE "\n" ";" groups "${groups}")
    set(added FALSE)
    set(read "")
    foreach(line ${groups})
        if(line MATCHES "^read (.*)$")
            list(APPEND read "${CMAKE_MATCH_1}")
            continue()
        endif()
        if(line MATCHES "^quiet ([^ ]*) (.*)$")
            set_property(GLOBAL APPEND PROPERTY "QEL_UNITY_QUIET_${CMAKE_MATCH_1}" ${CMAKE_MATCH_2})
            continue()
        endif()
        if(NOT line MATCHES "^unity ")
            continue()
        endif()
        string(REPLACE " " ";" words "${line}")
        list(POP_FRONT words ignored unity)
        # Editors and clang tools find each member under its combined
        # source's command (see qel_unity_finish).
        set_property(GLOBAL APPEND PROPERTY QEL_UNITY_LINES "${line}")
        target_sources(${target} PRIVATE "${unity}")
        # The warnings qel_unity_quiet names for its members (GCC only).
        get_property(quiet GLOBAL PROPERTY "QEL_UNITY_QUIET_${unity}")
        foreach(member ${words})
            get_property(more GLOBAL PROPERTY "QEL_UNITY_QUIET_${member}")
            list(APPEND quiet ${more})
        endforeach()
        list(REMOVE_DUPLICATES quiet)
        set_source_files_properties("${unity}" TARGET_DIRECTORY ${target} PROPERTIES
            COMPILE_OPTIONS "${options};$<$<CXX_COMPILER_ID:GNU>:${quiet}>")
        set_source_files_properties(${words} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
        set(added TRUE)
    endforeach()
    # The grouping follows what it read: a changed source or header groups
    # again at the next build, as a new checkout's configure would.
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read})
    set(partition_added ${added} PARENT_SCOPE)
endfunction()

function(qel_unity folder)
    if(NOT QEL_UNITY)
        return()
    endif()
    qel_unity_collect("${folder}" all_targets)
    # A source that two targets share keeps its own object.
    set(targets "")
    foreach(target ${all_targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            list(APPEND targets ${target})
            qel_unity_sources(${target} sources)
            foreach(source ${sources})
                set_property(GLOBAL APPEND PROPERTY "QEL_UNITY_USERS_${source}" ${target})
            endforeach()
        endif()
    endforeach()
    foreach(target ${targets})
        qel_unity_target(${target} "${folder}")
    endforeach()
endfunction()

# After the last qel_unity call: lists the combined sources' members for
# compile_commands.json, which the build completes with an entry per member.
function(qel_unity_finish)
    get_property(lines GLOBAL PROPERTY QEL_UNITY_LINES)
    list(JOIN lines "\n" text)
    set(listing "${CMAKE_BINARY_DIR}/unity-members.txt")
    file(WRITE "${listing}.new" "${text}\n")
    file(COPY_FILE "${listing}.new" "${listing}" ONLY_IF_DIFFERENT)
    file(REMOVE "${listing}.new")
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/unity-compile-commands.stamp"
        COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/qel_unity.py"
                --compile-commands "${CMAKE_BINARY_DIR}"
        DEPENDS "${listing}" "${CMAKE_BINARY_DIR}/compile_commands.json"
                "${PROJECT_SOURCE_DIR}/cmake/qel_unity.py"
        COMMENT "Listing the combined sources' members in compile_commands.json" VERBATIM)
    add_custom_target(qel_compile_commands ALL DEPENDS "${CMAKE_BINARY_DIR}/unity-compile-commands.stamp")
endfunction()
