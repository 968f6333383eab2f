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
  # Nothing asks a type its name or casts by it: without the type records of every class with virtual
  # functions (and of each lambda a std::function holds) the release is some 6 KiB smaller. Exceptions
  # still match by type, from records made for the types thrown. IPA-SRA would give each file a private
  # copy of the string helpers it calls.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-rtti> $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-ipa-sra>)
  add_link_options(-Wl,--gc-sections $<$<CONFIG:MinSizeRel>:-s>)
  # The updater is optimised across files at its link (some 65 KiB less in the i686 release): only the code
  # that goes into Update.exe carries GCC's intermediate form (updater_link_time_code), and keeps its machine
  # code too, so the tests and tools link it as usual, quickly (-fno-lto). One partition: GCC 12 fails inside
  # its dead-store pass when the program is split into several.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(UPDATER_PROGRAM_COMPILE_OPTIONS -flto -ffat-lto-objects)
    add_link_options(-fno-lto)
    set(UPDATER_PROGRAM_LINK_OPTIONS -flto -flto-partition=one)
  endif()
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

# The targets given and every library of ours they link, however deep, compile for the updater's link-time
# optimisation; the rest (GoogleTest, the tests, update-pack, the bench programs) links without it, and
# compiling it for it only lengthened the Windows builds.
function(updater_link_time_code)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(done ${target} UPDATER_LINK_TIME_CODE)
    get_target_property(imported ${target} IMPORTED)
    if(done OR imported)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UPDATER_LINK_TIME_CODE ON)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linked ${target} INTERFACE_LINK_LIBRARIES)
    else()
      target_compile_options(${target} PRIVATE ${UPDATER_PROGRAM_COMPILE_OPTIONS})
      get_target_property(linked ${target} LINK_LIBRARIES)
    endif()
    if(linked)
      updater_link_time_code(${linked})
    endif()
  endforeach()
endfunction()
