# WebView2 backend: the window, the asset handler, the bridge and the Credential Manager store.
# WebView2's headers come from the pinned SDK package (ORVIX_WEBVIEW2_SDK, fetched by
# scripts/build-windows); its loader DLL is loaded at run time from beside the program, so the
# program can tell the user when the runtime is missing instead of failing to start.
set(ORVIX_WEBVIEW2_SDK "" CACHE PATH "Unpacked Microsoft.Web.WebView2 package")
if(NOT EXISTS "${ORVIX_WEBVIEW2_SDK}/build/native/include/WebView2.h")
  message(FATAL_ERROR "ORVIX_WEBVIEW2_SDK must name the unpacked Microsoft.Web.WebView2 package")
endif()
set(ORVIX_WEBVIEW2_LOADER ${ORVIX_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll CACHE INTERNAL "")

add_library(orvix_platform_store STATIC ${CMAKE_CURRENT_LIST_DIR}/credential_store.cpp)
target_link_libraries(orvix_platform_store PUBLIC orvix_core advapi32)

# The program's icon, its version resource and its manifest.
set(ORVIX_ICON ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico)
configure_file(${CMAKE_CURRENT_LIST_DIR}/app.rc.in ${CMAKE_CURRENT_BINARY_DIR}/app.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/app.rc PROPERTIES OBJECT_DEPENDS
  "${ORVIX_ICON};${CMAKE_CURRENT_LIST_DIR}/app.manifest")

target_sources(orvix-ranking PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win_shell.cpp ${CMAKE_CURRENT_BINARY_DIR}/app.rc)
# compat/ supplies the header WebView2.h names in Windows' spelling (EventToken.h).
target_include_directories(orvix-ranking PRIVATE ${ORVIX_WEBVIEW2_SDK}/build/native/include ${CMAKE_CURRENT_LIST_DIR}/compat)
target_compile_definitions(orvix-ranking PRIVATE UNICODE _UNICODE)
target_link_libraries(orvix-ranking PRIVATE orvix_platform_store ole32 shell32 shlwapi user32 gdi32 uuid)
set_target_properties(orvix-ranking PROPERTIES WIN32_EXECUTABLE ON)
# The loader beside the program, as the installer lays them out.
add_custom_command(TARGET orvix-ranking POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ORVIX_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:orvix-ranking>)
