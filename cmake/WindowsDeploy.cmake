# tavrix_windows_deploy(<app dir>): for a MinGW-w64 build, `cmake --install`
# lays out a folder that runs as it is: next to the programs the Qt DLLs, the
# plugins Qt loads from there (platforms, styles, sqldrivers), libmpg123 and
# the MinGW runtime. (MSVC builds use Qt's windeployqt instead; see README.)
function(tavrix_windows_deploy app_dir)
    # Qt6Network.dll: the program does not use it, Qt6Multimedia.dll does.
    foreach(module Core Gui Widgets Network Sql Multimedia)
        install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${app_dir})
    endforeach()
    # Qt looks for its plugins in these folders next to the program.
    foreach(plugin_in_dir QWindowsIntegrationPlugin:platforms QWindowsVistaStylePlugin:styles QODBCDriverPlugin:sqldrivers)
        string(REPLACE ":" ";" plugin_in_dir ${plugin_in_dir})
        list(GET plugin_in_dir 0 plugin)
        list(GET plugin_in_dir 1 dir)
        if(NOT TARGET Qt6::${plugin})
            message(FATAL_ERROR "The Qt found has no ${plugin}: the Windows folder would not run")
        endif()
        install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${app_dir}/${dir})
    endforeach()
    install(FILES $<TARGET_FILE:MPG123::libmpg123> DESTINATION ${app_dir})

    # The compiler's runtime DLLs, wherever this compiler keeps them.
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            # The compiler names only its own files; the threads library lies in the sysroot.
            find_file(path_${dll} ${dll} PATH_SUFFIXES bin lib NO_CACHE)
            set(path "${path_${dll}}")
        endif()
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "MinGW runtime ${dll} not found")
        endif()
        install(FILES "${path}" DESTINATION ${app_dir})
    endforeach()

    # Without their debug sections (libstdc++-6.dll alone carries 20 MB of
    # them): after everything else of the folder is installed.
    if(NOT CMAKE_STRIP)
        message(FATAL_ERROR "No strip for this compiler: the Windows folder would keep its debug sections")
    endif()
    install(CODE "
        file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${app_dir}/*.dll\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${app_dir}/*.exe\")
        foreach(binary \${binaries})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()")
endfunction()

# tavrix_windows_installer(<app dir>): the target "installer" installs this
# build into a staging folder and makes tavrix-setup.exe of it with makensis
# (packaging/windows/make-setup.sh, tavrix.nsi) in the build directory.
function(tavrix_windows_installer app_dir)
    find_program(MAKENSIS makensis)
    if(NOT MAKENSIS)
        message(STATUS "makensis not found: no target \"installer\"")
        return()
    endif()
    set(stage ${CMAKE_BINARY_DIR}/installer-stage)
    add_custom_target(installer
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
        COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage}
        COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/windows/make-setup.sh ${PROJECT_VERSION} ${stage}/${app_dir}
            ${CMAKE_SOURCE_DIR}/resources/tavrix.ico ${CMAKE_BINARY_DIR}/tavrix-setup.exe
        DEPENDS tavrix tavrix-password tavrix-check tavrix-preset
        BYPRODUCTS ${CMAKE_BINARY_DIR}/tavrix-setup.exe
        COMMENT "Making tavrix-setup.exe"
        VERBATIM)
endfunction()

# tavrix_windows_msi(<app dir>): the target "msi" makes tavrix-<version>-x64.msi
# of the same staging folder with msitools' wixl (packaging/windows/make-msi.sh),
# the package Group Policy and software distribution tools install.
function(tavrix_windows_msi app_dir)
    find_program(WIXL wixl)
    if(NOT WIXL)
        message(STATUS "wixl not found: no target \"msi\"")
        return()
    endif()
    set(stage ${CMAKE_BINARY_DIR}/msi-stage)
    set(msi ${CMAKE_BINARY_DIR}/tavrix-${PROJECT_VERSION}-x64.msi)
    # Run by the package to end running copies of the program; in the package only.
    add_executable(tavrix-end ${CMAKE_SOURCE_DIR}/packaging/windows/tavrix-end.cpp ${CMAKE_SOURCE_DIR}/resources/tavrix-end.rc)
    target_include_directories(tavrix-end PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated ${CMAKE_SOURCE_DIR}/resources)
    target_link_options(tavrix-end PRIVATE -municode -static -s)
    target_link_libraries(tavrix-end PRIVATE psapi)
    set_target_properties(tavrix-end PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    add_custom_target(msi
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
        COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage}
        COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/windows/make-msi.sh ${PROJECT_VERSION} ${stage}/${app_dir}
            ${CMAKE_SOURCE_DIR}/resources/tavrix.ico $<TARGET_FILE:tavrix-end> ${msi}
        DEPENDS tavrix tavrix-password tavrix-check tavrix-preset tavrix-end
        BYPRODUCTS ${msi}
        COMMENT "Making tavrix-${PROJECT_VERSION}-x64.msi"
        VERBATIM)
endfunction()
