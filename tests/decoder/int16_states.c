/* The decoder on a machine whose int has 16 bits: tools/check_decoder_builds.sh
   --int16 compiles this program for a simulated Z80 (SDCC, ucsim) and for
   the host, with the same generated int16_cases.h, and the two must print
   the same lines. Each case is played on the smallest picture that holds
   its rectangles, all bytes 5A, from memory and through a read callback:
   the result of opening and verifying it, then a checksum of every state
   with stored frames and with XOR frames, forwards and back. */
#define XAV_DECODE_BUFFER 64
#define XAV_DECODE_IMPLEMENTATION
#include "xav_decode.h"

#include "int16_cases.h"

#ifdef INT16_SIMULATED
/* ucsim's simulator interface, at an address the program leaves alone. */
#define SIF (*(volatile unsigned char*)0x4FF0)
static void put(char c) {
    SIF = 'w';
    SIF = (unsigned char)c;
}
static void finish(void) { SIF = 's'; }
#else
#include <stdio.h>
static void put(char c) { putchar(c); }
static void finish(void) {}
#endif

#define POOL_BYTES 36100u
#define MAX_PLANES 8u

static unsigned char pool[POOL_BYTES];

static void say(const char* s) {
    while (*s != '\0') put(*s++);
}

static void number(unsigned long v) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + (int)(v % 10));
        v /= 10;
    } while (v != 0);
    while (n > 0) put(digits[--n]);
}

static void result(const char* what, const xav_decoder* d) {
    say(what);
    number((unsigned long)d->error);
    put(' ');
    number(d->error_frame);
    put('\n');
}

/* Two running 16-bit sums over every plane byte: cheap on a Z80, and the
   same wherever int has 16 bits or more. */
static void checksum(unsigned total, unsigned k) {
    unsigned a = 0, b = 0, i;
    for (i = 0; i < total; ++i) {
        a = (a + pool[i]) & 0xFFFFu;
        b = (b + a) & 0xFFFFu;
    }
    say(" ");
    number(k);
    put(':');
    number(((unsigned long)b << 16) | a);
}

typedef struct memory_file {
    const unsigned char* bytes;
    unsigned long size;
} memory_file;

static int read_piece(void* user, unsigned long offset, unsigned char* buffer, unsigned count) {
    const memory_file* f = (const memory_file*)user;
    unsigned i;
    if (offset > f->size || count > f->size - offset) return -1;
    for (i = 0; i < count; ++i) buffer[i] = f->bytes[offset + i];
    return 0;
}

static void play(xav_decoder* d, const char* how) {
    unsigned char* planes[MAX_PLANES];
    xav_picture pic;
    xav_frame f;
    unsigned long rows = 1, row_bytes = 1, width, plane_bytes;
    unsigned k, p, i, total;
    int kind;
    result(how, d);
    if (d->error != XAV_OK) return;
    for (k = 1; k - 1 < d->frame_count; ++k) {
        if (xav_frame_info(d, k, &f) != XAV_OK || f.width == 0 || f.height == 0) continue;
        if (f.left_bytes + f.rect_bytes > row_bytes) row_bytes = f.left_bytes + f.rect_bytes;
        if ((unsigned long)f.top + f.height > rows) rows = (unsigned long)f.top + f.height;
    }
    width = row_bytes * 8 / d->bits_per_pixel;
    if (d->planes > MAX_PLANES || width > 0xFFFFu || rows > 0xFFFFu) {
        say("too large\n");
        return;
    }
    plane_bytes = xav_plane_bytes((unsigned)width, (unsigned)rows, d->bits_per_pixel);
    if (plane_bytes * d->planes > POOL_BYTES) {
        say("too large\n");
        return;
    }
    /* The planes lie back to back in the pool, whose size an unsigned holds. */
    total = (unsigned)(plane_bytes * d->planes);
    for (p = 0; p < d->planes; ++p) planes[p] = pool + plane_bytes * p;
    pic.width = (unsigned)width;
    pic.height = (unsigned)rows;
    pic.bits_per_pixel = d->bits_per_pixel;
    pic.planes = d->planes;
    pic.plane = planes;
    for (i = 0; i < total; ++i) pool[i] = 0x5A;
    xav_verify(d, &pic);
    result("verify ", d);
    if (d->error != XAV_OK) return;
    for (kind = XAV_STORED; kind <= XAV_XOR; ++kind) {
        for (i = 0; i < total; ++i) pool[i] = 0x5A;
        say(kind == XAV_XOR ? "xor" : "stored");
        checksum(total, 0);
        k = 0;
        while (k < d->frame_count) {
            if (xav_apply(d, &pic, ++k, kind) != XAV_OK) say(" refused");
            checksum(total, k);
        }
        while (kind == XAV_XOR && k > 0) {
            if (xav_apply(d, &pic, k--, kind) != XAV_OK) say(" refused");
            checksum(total, k);
        }
        put('\n');
    }
}

int main(void) {
    xav_decoder d;
    memory_file f;
    unsigned c;
    for (c = 0; c < CASE_COUNT; ++c) {
        say(cases[c].name);
        put('\n');
        xav_open_memory(&d, cases[c].bytes, cases[c].size);
        play(&d, "memory ");
        f.bytes = cases[c].bytes;
        f.size = cases[c].size;
        xav_open_reader(&d, read_piece, &f, f.size);
        play(&d, "reader ");
    }
    say("end\n");
    finish();
    return 0;
}
