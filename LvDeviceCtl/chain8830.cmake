# The 8830 family's page processing, business-card pages and the orientation entry, built
# into the command-block library in place of its page-chain stand-in. Paths are absolute so
# that the file works wherever it is included from.
set(_lv_chain8830_dir ${CMAKE_CURRENT_LIST_DIR})

target_sources(lvcmdblock PRIVATE
    ${_lv_chain8830_dir}/src/CardModePages.cpp
    ${_lv_chain8830_dir}/src/Lv8830ImageProcess.cpp
    ${_lv_chain8830_dir}/src/OrientationEntry.cpp)
