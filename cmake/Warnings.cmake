# Every target of ours compiles with warnings as errors.
function(updater_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                                           -Wnon-virtual-dtor -Wold-style-cast -Werror)
endfunction()

if(WIN32)
  # The release carries no runtime DLLs of its own: only system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # The release is downloaded by every user: unused functions and data are dropped, symbols stripped.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections $<$<CONFIG:MinSizeRel>:-s>)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()
