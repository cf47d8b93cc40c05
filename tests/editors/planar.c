/* planar.c: raw RGBA frames (standard input) to raw 4:2:0 Y'CbCr frames
 * (standard output) as the frei0r filter converts a progressive frame:
 * zelRgbaToImage on the whole picture, BT.601 limited range (the filter's
 * convention below 1280x720), each 2x2 block's chroma from its mean RGB.
 * zelhost render given these frames renders its title over the same
 * picture the filter rendered over.
 *
 *   planar WIDTH HEIGHT < frames.rgba > frames.yuv
 */
#include <stdio.h>
#include <stdlib.h>

#include "zel/zelcolour.h"
#include "zel/zelimg.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: planar WIDTH HEIGHT < rgba > yuv\n");
        return 2;
    }
    const int w = atoi(argv[1]), h = atoi(argv[2]);
    if (w < 2 || h < 2 || w % 2 || h % 2 || w > 16384 || h > 16384) {
        fprintf(stderr, "planar: the size must be even, 2 to 16384\n");
        return 2;
    }
    const size_t rgbaBytes = (size_t)w * (size_t)h * 4, lumaBytes = (size_t)w * (size_t)h;
    unsigned char* rgba = malloc(rgbaBytes);
    HostImage* image = opAllocImage(w, h, ZEL_FORMAT_YUV420, 0);
    if (!rgba || !image) {
        fprintf(stderr, "planar: no memory\n");
        return 1;
    }
    const ZelColourConvention bt601 = {ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
    int status = 0;
    while (fread(rgba, 1, rgbaBytes, stdin) == rgbaBytes) {
        if (zelRgbaToImage(rgba, w * 4, image, bt601) != 0 ||
            fwrite(image->plane0, 1, lumaBytes, stdout) != lumaBytes ||
            fwrite(image->plane1, 1, lumaBytes / 4, stdout) != lumaBytes / 4 ||
            fwrite(image->plane2, 1, lumaBytes / 4, stdout) != lumaBytes / 4) {
            fprintf(stderr, "planar: cannot convert or write a frame\n");
            status = 1;
            break;
        }
    }
    opFreeImage(image);
    free(rgba);
    return status;
}
