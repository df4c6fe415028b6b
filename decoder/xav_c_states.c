/* xav_c_states: plays an XAV file with xav_decode.h and prints a hash of
   every state, forwards and, for XOR files, backwards. The file is read
   through the decoder's read callback, a piece at a time, as a player on a
   small machine would; the first picture's planes come on standard input.

     xav_c_states FILE.xav WIDTH HEIGHT BITS PLANES [--xor] < FIRST.planes

   Standard input: plane after plane, HEIGHT rows each of
   (WIDTH * BITS + 7) / 8 bytes, the bottom row first. Output: "state K
   HASH" for K = 0 ... frames, HASH the FNV-1a (32 bits) of all plane bytes
   after state K; with --xor then "back K HASH" from the last state down to
   0. Exit codes: 0, 1 a damaged file or wrong input, 2 a usage error.

   Copyright (c) The FLIPR authors; MIT License, as in xav_decode.h. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define XAV_DECODE_IMPLEMENTATION
#include "xav_decode.h"

static const char usage[] = "usage: xav_c_states FILE.xav WIDTH HEIGHT BITS PLANES [--xor] < FIRST.planes\n";

static int usage_error(const char* what) {
    if (what != NULL) fprintf(stderr, "xav_c_states: %s\n", what);
    fputs(usage, stderr);
    return 2;
}

/* A decimal number from `lowest` to `highest`, nothing else. */
static int number(const char* text, unsigned long lowest, unsigned long highest, unsigned long* value) {
    unsigned long v = 0;
    if (*text == '\0') return 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return 0;
        v = v * 10 + (unsigned long)(*text - '0');
        if (v > highest) return 0;
    }
    if (v < lowest) return 0;
    *value = v;
    return 1;
}

static int read_piece(void* user, unsigned long offset, unsigned char* buffer, unsigned count) {
    FILE* file = (FILE*)user;
    if (offset > 0x7FFFFFFFul || fseek(file, (long)offset, SEEK_SET) != 0) return -1;
    return fread(buffer, 1, count, file) == count ? 0 : -1;
}

static unsigned long fnv1a(const unsigned char* bytes, unsigned long count, unsigned long hash) {
    unsigned long i;
    for (i = 0; i < count; ++i) hash = ((hash ^ bytes[i]) * 0x01000193ul) & 0xFFFFFFFFul;
    return hash;
}

static unsigned long state_hash(const xav_picture* picture, unsigned long plane_bytes) {
    unsigned long hash = 0x811c9dc5ul;
    unsigned p;
    for (p = 0; p < picture->planes; ++p) hash = fnv1a(picture->plane[p], plane_bytes, hash);
    return hash;
}

static int damaged(const char* name, const xav_decoder* d) {
    if (d->error_frame != 0)
        fprintf(stderr, "xav_c_states: %s: frame %u: %s\n", name, d->error_frame, xav_error_text(d->error));
    else
        fprintf(stderr, "xav_c_states: %s: %s\n", name, xav_error_text(d->error));
    return 1;
}

int main(int argc, char** argv) {
    xav_decoder d;
    xav_picture picture;
    unsigned char* planes[256];
    unsigned char* bytes;
    unsigned long width, height, bits, plane_count, plane_bytes, total, got;
    unsigned long size;
    unsigned p, k;
    int xor_frames = 0, status = 0;
    FILE* file;

    if (argc == 7 && strcmp(argv[6], "--xor") == 0)
        xor_frames = 1;
    else if (argc != 6)
        return usage_error(argc == 7 ? "the sixth argument can only be --xor" : NULL);
    if (!number(argv[2], 1, 65535ul, &width)) return usage_error("WIDTH must be a number from 1 to 65535");
    if (!number(argv[3], 1, 65535ul, &height)) return usage_error("HEIGHT must be a number from 1 to 65535");
    if (!number(argv[4], 1, 15, &bits)) return usage_error("BITS must be a number from 1 to 15");
    if (!number(argv[5], 1, 256, &plane_count)) return usage_error("PLANES must be a number from 1 to 256");

    file = fopen(argv[1], "rb");
    if (file == NULL) {
        fprintf(stderr, "xav_c_states: %s: cannot open\n", argv[1]);
        return 1;
    }
    if (fseek(file, 0, SEEK_END) != 0 || ftell(file) < 0) {
        fprintf(stderr, "xav_c_states: %s: cannot read (not a regular file?)\n", argv[1]);
        fclose(file);
        return 1;
    }
    size = (unsigned long)ftell(file);
    if (xav_open_reader(&d, read_piece, file, size) != XAV_OK) {
        fclose(file);
        return damaged(argv[1], &d);
    }

    plane_bytes = xav_plane_bytes((unsigned)width, (unsigned)height, (unsigned)bits);
    total = plane_bytes * plane_count;
    if (plane_bytes > (unsigned long)-1 / plane_count || (unsigned long)(size_t)total != total) {
        fprintf(stderr, "xav_c_states: a picture of that size does not fit in memory\n");
        fclose(file);
        return 1;
    }
    bytes = (unsigned char*)malloc(total > 0 ? (size_t)total : 1);
    if (bytes == NULL) {
        fprintf(stderr, "xav_c_states: not enough memory for a picture of %lu bytes\n", total);
        fclose(file);
        return 1;
    }
    got = (unsigned long)fread(bytes, 1, (size_t)total, stdin);
    if (got != total || getchar() != EOF) {
        fprintf(stderr,
                "xav_c_states: standard input must hold the first picture's %lu bytes (%lu x %lu rows of %lu "
                "bytes), it holds %s\n",
                total, plane_count, height, xav_row_bytes((unsigned)width, (unsigned)bits),
                got != total ? "fewer" : "more");
        free(bytes);
        fclose(file);
        return 1;
    }
    for (p = 0; p < plane_count; ++p) planes[p] = bytes + plane_bytes * p;
    picture.width = (unsigned)width;
    picture.height = (unsigned)height;
    picture.bits_per_pixel = (unsigned)bits;
    picture.planes = (unsigned)plane_count;
    picture.plane = planes;

    /* The whole file is checked first, as xav plays only sound files: no
       state is printed for a file that would fail half-way. */
    if (xav_verify(&d, &picture) != XAV_OK) {
        status = damaged(argv[1], &d);
    } else {
        printf("state 0 %08lx\n", state_hash(&picture, plane_bytes));
        /* k never counts past frame_count, which may be 65535. */
        k = 0;
        while (k < d.frame_count && status == 0) {
            if (xav_apply(&d, &picture, ++k, xor_frames ? XAV_XOR : XAV_STORED) != XAV_OK)
                status = damaged(argv[1], &d);
            else
                printf("state %u %08lx\n", k, state_hash(&picture, plane_bytes));
        }
        if (xor_frames && status == 0) {
            printf("back %u %08lx\n", k, state_hash(&picture, plane_bytes));
            while (k > 0 && status == 0) {
                if (xav_apply(&d, &picture, k--, XAV_XOR) != XAV_OK)
                    status = damaged(argv[1], &d);
                else
                    printf("back %u %08lx\n", k, state_hash(&picture, plane_bytes));
            }
        }
    }
    free(bytes);
    fclose(file);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "xav_c_states: cannot write the states\n");
        return 1;
    }
    return status;
}
