# The floors of src/, from the ground up (src/README.md).  A folder's code
# includes headers of its own floor and of the floors below it, never above.
# The build (CMakeLists.txt) and the layering check
# (tests/layering/CheckLayering.cmake) both read this list.
set(KIV_FLOORS acf common resources platform gl XPlatform params BackEnd vector convert
    imaging shell overlays tracking helpers effects host render16)
