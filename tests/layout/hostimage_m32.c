/* Compiled for 32-bit x86 only (compile-only check): the host records keep
 * the host's byte offsets on a 32-bit build. */
#include <stddef.h>

#include "zel/zelimg.h"
#include "zel/zellist.h"

#if !defined(__i386__)
#error "this check is compiled with -m32"
#endif

_Static_assert(offsetof(HostImage, plane0) == 0, "plane 0 at 0");
_Static_assert(offsetof(HostImage, width) == 4, "width at 4");
_Static_assert(offsetof(HostImage, height) == 6, "height at 6");
_Static_assert(offsetof(HostImage, header) == 8, "header words at 8..14");
_Static_assert(sizeof(((HostImage*)0)->header) == 8, "four 16-bit header words");
_Static_assert(offsetof(HostImage, format) == 16, "format at 16");
_Static_assert(offsetof(HostImage, pixelAspect) == 36, "pixel aspect at 36");
_Static_assert(offsetof(HostImage, plane1) == 40, "plane 1 at 40");
_Static_assert(offsetof(HostImage, plane2) == 44, "plane 2 at 44");
_Static_assert(sizeof(ZelNode) == 8, "list node of two pointers");
