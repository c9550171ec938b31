# Writes the SD card's README.txt from its template and from the built program itself: the libraries it
# links (readelf's NEEDED entries) with the versions built against, and what its ELF header, attributes
# and ABI note ask of the CPU and the kernel; and the key table (KEYS_TEXT). Run by the build:
# cmake -DPROGRAM=... -DKEYS_TEXT=BUILD/keys.txt -P sdcard-readme.cmake
cmake_minimum_required(VERSION 3.25)

function(readelf option out)
  execute_process(COMMAND ${READELF} ${option} ${PROGRAM} OUTPUT_VARIABLE said RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${option} ${PROGRAM} failed")
  endif()
  set(${out} "${said}" PARENT_SCOPE)
endfunction()

# The newest symbol version of a family (GLIBC_, GLIBCXX_) that the program asks for.
function(newest prefix text out)
  string(REGEX MATCHALL "${prefix}_[0-9]+(\\.[0-9]+)*" versions "${text}")
  set(best "")
  foreach(v IN LISTS versions)
    string(REPLACE "${prefix}_" "" v "${v}")
    if(best STREQUAL "" OR v VERSION_GREATER best)
      set(best "${v}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

readelf(-d dynamic)
readelf(-V symbol_versions)
readelf(-h header)
readelf(-n notes)
newest(GLIBC "${symbol_versions}" glibc_needed)
newest(GLIBCXX "${symbol_versions}" glibcxx_needed)

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]*\\]" needed "${dynamic}")
set(libraries "")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" soname "${entry}")
  if(soname MATCHES "^libSDL-1\\.2\\.")
    set(what "SDL ${SDL_VERSION}")
  elseif(soname MATCHES "^libSDL_ttf")
    set(what "SDL_ttf ${TTF_VERSION}")
  elseif(soname MATCHES "^libSDL_image")
    set(what "SDL_image ${IMAGE_VERSION}")
  elseif(soname MATCHES "^libSDL_mixer")
    set(what "SDL_mixer ${MIXER_VERSION}")
  elseif(soname MATCHES "^libSDL_gfx")
    set(what "SDL_gfx ${GFX_VERSION}")
  elseif(soname MATCHES "^libstdc\\+\\+")
    set(what "GCC ${GCC_VERSION}'s C++ library (symbols up to GLIBCXX_${glibcxx_needed})")
  elseif(soname MATCHES "^libgcc_s")
    set(what "GCC ${GCC_VERSION}'s support library")
  elseif(soname MATCHES "^lib(c|m)\\.so")
    set(what "glibc ${GLIBC_VERSION} (symbols up to GLIBC_${glibc_needed})")
  else()
    set(what "")
  endif()
  string(LENGTH "${soname}" length)
  math(EXPR pad "24 - ${length}")
  if(pad LESS 1)
    set(pad 1)
  endif()
  string(REPEAT " " ${pad} spaces)
  string(APPEND libraries "  ${soname}${spaces}${what}\n")
endforeach()
string(REGEX REPLACE "\n$" "" libraries "${libraries}")

string(REGEX MATCH "Machine: *([^\n]*)" _ "${header}")
set(machine "${CMAKE_MATCH_1}")
string(REGEX MATCH "OS: Linux, ABI: ([0-9.]+)" _ "${notes}")
set(kernel "${CMAKE_MATCH_1}")
if(kernel STREQUAL "")
  set(kernel "(not stated by the program)")
endif()
if(machine STREQUAL "ARM")
  readelf(-A attributes)
  string(REGEX MATCH "Tag_CPU_arch: *([^\n]*)" _ "${attributes}")
  set(arch "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Flags: *[^,\n]*, *([^\n]*)" _ "${header}")
  set(abi "${CMAKE_MATCH_1}")
  set(device "  processor  ARM, architecture ARM${arch} or later (the program's own target)
  ABI        ${abi} (Debian's armel)
  kernel     Linux ${kernel} or later (the oldest its C library, glibc ${GLIBC_VERSION}, runs on)
This rules out the original GP2X: its ARM920T is an ARMv4T and its kernel a
Linux 2.4. Such a device needs quorvet built with an ARMv4T toolchain against
its own C and SDL libraries (see the project's README, \"What a real handheld
needs\").")
else()
  if(machine MATCHES "X86-64")
    set(machine "x86-64")
  endif()
  set(device "  processor  ${machine}
  kernel     Linux ${kernel} or later (the oldest its C library, glibc ${GLIBC_VERSION}, runs on)
This build is for a desktop, or for running the check beside an ARM build: not
for the handheld.")
endif()

if(HAS_CHECK)
  set(check "From this folder, on the device or on any machine of this processor with these
libraries (no display, sound card, shell tools or Python needed):
  check/quorvet-check --out /tmp/check
runs every screen of quorvet.gpe headless through the test driver (driver/)
and judges each library from a reference of its own. One line a check,
starting with its verdict (pass, skip, warning, fail or error), then the
library, the screen and what was measured against its bound; results.xml
and report.html in /tmp/check. Exit status 0: no check failed, the stack
works as quorvet's screens use it. 1: a check failed (or a screen's run
crashed or hung): the lines marked fail or error name the library and what
differed. 2: the check could not run (a wrong argument or a missing file).
walk/*.txt are the driver's scripts, one per screen, e.g.
  driver/quorvet-run --out /tmp/menu --gpio --fake-joystick walk/00-menu.txt quorvet.gpe

Recording on the device, judging on a desktop: from this folder, on the
handheld (its busybox sh is enough; the check is not needed there)
  sh record.sh /mnt/sd/recorded
runs every screen as the check does, with the scripts and runner options in
record/ that the check wrote when this package was built, and keeps the runs
in /mnt/sd/recorded/runs/ (a folder a screen, runs.txt). Copy that folder to
a desktop with quorvet built, and there
  quorvet-check --judge recorded
gives the verdicts on the device's libraries, with results.xml and
report.html in recorded/. record.sh ends with 1 when a screen left no
result (its runner's words are in runs/SCREEN.runner.txt).")
else()
  set(check "This package holds the program alone (no driver, no stack check): the
package of a full build has check/quorvet-check, which judges the stack.")
endif()

# The key table as plain columns, written from expected/keys.txt when the build was configured.
file(READ ${KEYS_TEXT} keys)
string(REGEX REPLACE "\n$" "" keys "${keys}")

set(VERSION "${VERSION}")
set(PROCESSOR "${PROCESSOR}")
set(LIBRARIES "${libraries}")
set(DEVICE "${device}")
set(CHECK "${check}")
set(KEYS "${keys}")
configure_file(${TEMPLATE} ${OUT} @ONLY)
