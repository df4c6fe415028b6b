/* xav_decode.h - a portable decoder for XAV delta animation files.

   One header, C89, no allocation, no global state, no library call but
   memcpy and memset (which XAV_MEMCPY and XAV_MEMSET replace). Include it
   anywhere for the declarations; in exactly one C or C++ file write

       #define XAV_DECODE_IMPLEMENTATION
       #include "xav_decode.h"

   for the code. It reads files from memory or through a read callback of
   the caller's (for machines that cannot hold the file), with a fixed
   buffer inside the decoder record and a small, bounded stack. It never
   trusts a field of the file: a damaged file is an error with a code and a
   short text, never a write outside the caller's planes. It works where
   int is 16 bits and long 32 bits, and uses no wider type.

   The file, all numbers little-endian:

       offset 0           frameCount (2)  bitsPerPixel (1)  lastPlane (1)
       offset 4           frameCount entries of 16 bytes:
                            position (4, from the end of the directory)
                            length (4: codes, then zero alignment bytes)
                            width, height, left, top (2 each; pixels, rows)
       offset 4 + 16 * frameCount: frame data, back to back

   Frame k turns picture k - 1 into picture k; the first picture is not in
   the file. A picture is 1 + lastPlane planes, each `height` rows of
   (width * bitsPerPixel + 7) / 8 bytes, row 0 the BOTTOM line. A frame's
   rectangle covers rows top ... top + height - 1 and, in each, the bytes
   from (left * bpp + 7) / 8 on, (width * bpp + 7) / 8 of them. Its codes
   cover the rectangle plane by plane, row by row, each row exactly:

       00 n16        skip n bytes        01-3F         skip 1-63 bytes
       40 n16 v      n bytes of v        41-7F v       1-63 bytes of v
       80 n16 ...    n literal bytes     81-FF ...     1-127 literal bytes

   (n16 is a 16-bit count). Stored frames put the bytes in; XOR frames XOR
   them in, so that applying a frame again steps back. The file does not
   say which kind it holds: the caller must know.

   A player loop for a 320 x 200 picture of 4 planes, XOR frames, the file
   in memory (the notes on the right are not code):

       xav_decoder d;
       xav_picture pic;
       unsigned char *planes[4];             each xav_plane_bytes(320, 200,
       unsigned k;                           1) bytes, the bottom row first
       load_first_picture(planes);           it is not in the file
       pic.width = 320;
       pic.height = 200;
       pic.bits_per_pixel = 1;               the layout of `planes`, which
       pic.planes = 4;                       must be the file's
       pic.plane = planes;
       if (xav_open_memory(&d, file, file_size) != XAV_OK ||
           xav_verify(&d, &pic) != XAV_OK)   now no frame can fail
           return report(xav_error_text(d.error), d.error_frame);
       k = 0;                                state 0: the first picture
       while (k < d.frame_count) {
           xav_apply(&d, &pic, ++k, XAV_XOR);  frame k: state k - 1 to k
           show(&pic);
       }
       while (k > 0) {
           xav_apply(&d, &pic, k--, XAV_XOR);  and back: state k to k - 1
           show(&pic);
       }

   A file too large for memory is read with xav_open_reader and a callback
   such as fseek and fread. A stored file (XAV_STORED) plays forwards only:
   to go back, start again from the first picture. (The loops never count
   past frame_count: where int has 16 bits, a file may have 65535 frames.)

   MIT License

   Copyright (c) The FLIPR authors

   Permission is hereby granted, free of charge, to any person obtaining a
   copy of this software and associated documentation files (the
   "Software"), to deal in the Software without restriction, including
   without limitation the rights to use, copy, modify, merge, publish,
   distribute, sublicense, and/or sell copies of the Software, and to
   permit persons to whom the Software is furnished to do so, subject to
   the following conditions:

   The above copyright notice and this permission notice shall be included
   in all copies or substantial portions of the Software.

   THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS
   OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
   MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.
   IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY
   CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT,
   TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE
   SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE. */
#ifndef XAV_DECODE_H
#define XAV_DECODE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the read buffer inside each decoder record, 16 to 32767. Only
   files read through a callback use it; a larger one means fewer calls.
   The record is this and some 40 bytes: on a small stack, keep it static. */
#ifndef XAV_DECODE_BUFFER
#define XAV_DECODE_BUFFER 512
#endif

/* Results. Every function returns one; XAV_OK is 0. */
enum xav_result {
    XAV_OK = 0,
    XAV_ERR_ARGUMENT,        /* a null pointer, a frame out of range, a picture over 65535, no file open */
    XAV_ERR_READ,            /* the read callback failed */
    XAV_ERR_HEADER,          /* shorter than the 4-byte header */
    XAV_ERR_BITS,            /* bits per pixel not 1 to 15 */
    XAV_ERR_DIRECTORY,       /* the directory runs past the end of the file */
    XAV_ERR_POSITION,        /* a frame does not start where the one before it ends */
    XAV_ERR_OUTSIDE_FILE,    /* a frame's bytes run past the end of the file */
    XAV_ERR_EMPTY,           /* an empty rectangle that is not all zero or has bytes */
    XAV_ERR_TRAILING,        /* bytes follow the last frame */
    XAV_ERR_CUT_SHORT,       /* a frame ends inside its codes */
    XAV_ERR_ZERO_COUNT,      /* a code with a count of 0 */
    XAV_ERR_PAST_ROW,        /* a code runs past the end of its rectangle row */
    XAV_ERR_PADDING,         /* alignment bytes that are not zero */
    XAV_ERR_ALIGNMENT,       /* padded frames that share no sector multiple */
    XAV_ERR_GEOMETRY,        /* the picture's bits per pixel or planes are not the file's */
    XAV_ERR_OUTSIDE_PICTURE, /* a frame writes outside the picture */
    XAV_ERR_COUNT            /* the number of results */
};

/* The two kinds of frame. */
enum xav_kind { XAV_STORED = 0, XAV_XOR = 1 };

/* Reads `count` bytes (at most XAV_DECODE_BUFFER) from `offset` of the
   file into `buffer`; returns 0 when all of them were read. */
typedef int (*xav_read_fn)(void* user, unsigned long offset, unsigned char* buffer, unsigned count);

typedef struct xav_decoder {
    /* After a successful open: the header. */
    unsigned frame_count;    /* frames 1 ... frame_count; states 0 ... frame_count */
    unsigned bits_per_pixel; /* 1 to 15 bits of each pixel in each plane */
    unsigned planes;         /* 1 to 256 */
    unsigned long file_size;
    /* After every call: its result, and the frame it concerns (0: the file
       as a whole, or no frame). */
    int error;
    unsigned error_frame;
    /* The rest is the decoder's own. */
    const unsigned char* data;
    xav_read_fn read;
    void* user;
    unsigned long data_start;
    int opened; /* the open succeeded */
    unsigned char buffer[XAV_DECODE_BUFFER];
} xav_decoder;

/* One directory entry, with the byte columns its rectangle covers. */
typedef struct xav_frame {
    unsigned long position;   /* as stored: from the end of the directory */
    unsigned long offset;     /* in the file: 4 + 16 * frame_count + position */
    unsigned long length;     /* codes and alignment bytes */
    unsigned width, height;   /* in pixels and rows; 0 x 0: nothing changed */
    unsigned left, top;       /* top: the rectangle's lowest stored row */
    unsigned long left_bytes; /* bytes of each row before the rectangle */
    unsigned long rect_bytes; /* bytes of the rectangle in each row */
} xav_frame;

/* The caller's picture: plane[p] points at plane p, `height` rows of
   xav_row_bytes(width, bits_per_pixel) bytes, the bottom row first and no
   gaps. bits_per_pixel and planes state the layout of these buffers, and
   must be the file's. */
typedef struct xav_picture {
    unsigned width;  /* pixels, at most 65535 */
    unsigned height; /* rows, at most 65535 */
    unsigned bits_per_pixel;
    unsigned planes;
    unsigned char** plane;
} xav_picture;

/* Opens a file held whole in memory (which must stay there, as one array),
   or one read through `read`, of `size` bytes. Checks the header and the
   directory against the size: frames inside the file, back to back, empty
   frames all zero, nothing after the last one. Reads 4 + 16 * frame_count
   bytes. A failed open leaves the record refusing every other call. */
int xav_open_memory(xav_decoder* d, const void* data, unsigned long size);
int xav_open_reader(xav_decoder* d, xav_read_fn read, void* user, unsigned long size);

/* Everything else that makes a sound file, reading it once: every frame's
   codes cover its rectangle exactly, alignment bytes are zero and fit one
   sector multiple. Given a picture (NULL: the file alone), also that it has
   the file's layout and that every frame lands inside it, so that no
   xav_apply can fail short of a failed read. A file that passes plays
   exactly as `xav` plays it; one that fails is one `xav check` faults. */
int xav_verify(xav_decoder* d, const xav_picture* picture);

/* The directory entry of frame k, 1 <= k <= frame_count. */
int xav_frame_info(xav_decoder* d, unsigned k, xav_frame* frame);

/* Applies frame k to the picture: forwards it turns state k - 1 into state
   k; an XOR frame applied to state k gives state k - 1. A stored file
   cannot step back: replay from the first picture. Refuses a frame whose
   codes are damaged or that would write outside the picture; the picture
   may then be partly changed. */
int xav_apply(xav_decoder* d, const xav_picture* picture, unsigned k, int kind);

/* A short text for a result, such as "a frame writes outside the picture". */
const char* xav_error_text(int result);

/* Bytes of one row of one plane, and of a whole plane. */
unsigned long xav_row_bytes(unsigned width, unsigned bits_per_pixel);
unsigned long xav_plane_bytes(unsigned width, unsigned height, unsigned bits_per_pixel);

#ifdef __cplusplus
}
#endif

#endif /* XAV_DECODE_H */

#ifdef XAV_DECODE_IMPLEMENTATION
#ifndef XAV_DECODE_IMPLEMENTED
#define XAV_DECODE_IMPLEMENTED

#include <limits.h>
#include <stddef.h>

#if !defined(XAV_MEMCPY) || !defined(XAV_MEMSET)
#include <string.h>
#endif
#ifndef XAV_MEMCPY
#define XAV_MEMCPY(to, from, n) memcpy(to, from, n)
#endif
#ifndef XAV_MEMSET
#define XAV_MEMSET(to, value, n) memset(to, value, n)
#endif

/* Bytes of the file taken at once when it lies in memory: a piece that
   fits any size_t. */
#define XAVI_WINDOW 0x4000u
#define XAVI_SECTOR 512ul

/* A buffer size outside 16 ... 32767 stops the compile here: a directory
   entry is read whole. */
typedef char xavi_buffer_size_check[XAV_DECODE_BUFFER >= 16 && XAV_DECODE_BUFFER <= 32767 ? 1 : -1];

#ifdef __cplusplus
extern "C" {
#endif

static int xavi_fail(xav_decoder* d, int result, unsigned frame) {
    d->error = result;
    d->error_frame = frame;
    return result;
}

static unsigned xavi_get16(const unsigned char* b) { return (unsigned)b[0] | ((unsigned)b[1] << 8); }

static unsigned long xavi_get32(const unsigned char* b) {
    return (unsigned long)xavi_get16(b) | ((unsigned long)xavi_get16(b + 2) << 16);
}

/* n <= 16 bytes from `offset`, which the caller has checked to lie inside
   the file. */
static int xavi_read_at(xav_decoder* d, unsigned long offset, unsigned char* to, unsigned n) {
    unsigned i;
    if (d->data != NULL) {
        for (i = 0; i < n; ++i) to[i] = d->data[offset + i];
        return XAV_OK;
    }
    return d->read(d->user, offset, to, n) == 0 ? XAV_OK : XAV_ERR_READ;
}

/* A range of the file read front to back: `avail` bytes at `at`, then
   `rest` more from `next` on. Windows are at most XAVI_WINDOW (memory) or
   XAV_DECODE_BUFFER (callback) bytes, so every count fits an unsigned. */
typedef struct xavi_stream {
    const unsigned char* at;
    unsigned avail;
    unsigned long next;
    unsigned long rest;
} xavi_stream;

static void xavi_start(xavi_stream* s, unsigned long offset, unsigned long length) {
    s->at = NULL;
    s->avail = 0;
    s->next = offset;
    s->rest = length;
}

static unsigned long xavi_left(const xavi_stream* s) { return s->avail + s->rest; }

/* Refills an empty window; the range must not be exhausted. */
static int xavi_fill(xav_decoder* d, xavi_stream* s) {
    unsigned long n = d->data != NULL ? XAVI_WINDOW : XAV_DECODE_BUFFER;
    if (n > s->rest) n = s->rest;
    if (d->data != NULL) {
        s->at = d->data + s->next;
    } else {
        if (d->read(d->user, s->next, d->buffer, (unsigned)n) != 0) return XAV_ERR_READ;
        s->at = d->buffer;
    }
    s->avail = (unsigned)n;
    s->next += n;
    s->rest -= n;
    return XAV_OK;
}

/* The next byte; the range must hold one. */
static int xavi_byte(xav_decoder* d, xavi_stream* s, unsigned* value) {
    if (s->avail == 0 && xavi_fill(d, s) != XAV_OK) return XAV_ERR_READ;
    *value = *s->at++;
    --s->avail;
    return XAV_OK;
}

/* Passes over n bytes without reading them; the range must hold them. */
static void xavi_skip(xavi_stream* s, unsigned long n) {
    if (n <= s->avail) {
        s->at += (unsigned)n;
        s->avail -= (unsigned)n;
        return;
    }
    n -= s->avail;
    s->avail = 0;
    s->next += n;
    s->rest -= n;
}

/* Whether the next n bytes (all in the range) are zero. */
static int xavi_zeros(xav_decoder* d, xavi_stream* s, unsigned long n, int* zero) {
    *zero = 1;
    while (n > 0) {
        unsigned piece;
        if (s->avail == 0 && xavi_fill(d, s) != XAV_OK) return XAV_ERR_READ;
        piece = n < s->avail ? (unsigned)n : s->avail;
        n -= piece;
        s->avail -= piece;
        while (piece-- > 0)
            if (*s->at++ != 0) *zero = 0;
        if (!*zero) return XAV_OK;
    }
    return XAV_OK;
}

unsigned long xav_row_bytes(unsigned width, unsigned bits_per_pixel) {
    return ((unsigned long)width * bits_per_pixel + 7) / 8;
}

unsigned long xav_plane_bytes(unsigned width, unsigned height, unsigned bits_per_pixel) {
    return xav_row_bytes(width, bits_per_pixel) * height;
}

static void xavi_entry(const xav_decoder* d, const unsigned char* b, xav_frame* f) {
    f->position = xavi_get32(b);
    f->length = xavi_get32(b + 4);
    f->width = xavi_get16(b + 8);
    f->height = xavi_get16(b + 10);
    f->left = xavi_get16(b + 12);
    f->top = xavi_get16(b + 14);
    /* Wraps only for a frame outside the file, which the open refuses. */
    f->offset = d->data_start + f->position;
    f->left_bytes = xav_row_bytes(f->left, d->bits_per_pixel);
    f->rect_bytes = xav_row_bytes(f->width, d->bits_per_pixel);
}

static int xavi_empty(const xav_frame* f) { return f->width == 0 || f->height == 0; }

static int xavi_read_entry(xav_decoder* d, unsigned k, xav_frame* f) {
    unsigned char b[16];
    if (xavi_read_at(d, 4 + 16ul * (k - 1), b, 16) != XAV_OK) return XAV_ERR_READ;
    xavi_entry(d, b, f);
    return XAV_OK;
}

static int xavi_open(xav_decoder* d, unsigned long size) {
    unsigned char b[4];
    unsigned long expected = 0;
    unsigned long area;
    unsigned k;
    d->opened = 0;
    d->file_size = size;
    d->frame_count = 0;
    d->bits_per_pixel = 0;
    d->planes = 0;
    if (size < 4) return xavi_fail(d, XAV_ERR_HEADER, 0);
    if (xavi_read_at(d, 0, b, 4) != XAV_OK) return xavi_fail(d, XAV_ERR_READ, 0);
    if (b[2] == 0 || b[2] > 15) return xavi_fail(d, XAV_ERR_BITS, 0);
    d->data_start = 4 + 16ul * xavi_get16(b);
    if (d->data_start > size) return xavi_fail(d, XAV_ERR_DIRECTORY, 0);
    d->frame_count = xavi_get16(b);
    d->bits_per_pixel = b[2];
    d->planes = b[3] + 1u;
    area = size - d->data_start;
    /* k never passes frame_count, which may be the largest unsigned. */
    for (k = 1; k - 1 < d->frame_count; ++k) {
        xav_frame f;
        if (xavi_read_entry(d, k, &f) != XAV_OK) return xavi_fail(d, XAV_ERR_READ, k);
        if (k == 1) expected = f.position;
        if (f.position != expected) return xavi_fail(d, XAV_ERR_POSITION, k);
        /* Subtractions only: a hostile position and length must not wrap
           back into the file. */
        if (f.position > area || f.length > area - f.position) return xavi_fail(d, XAV_ERR_OUTSIDE_FILE, k);
        if (xavi_empty(&f) && (f.width != 0 || f.height != 0 || f.left != 0 || f.top != 0 || f.length != 0))
            return xavi_fail(d, XAV_ERR_EMPTY, k);
        expected = f.position + f.length;
        if (k == d->frame_count && expected < area) return xavi_fail(d, XAV_ERR_TRAILING, 0);
    }
    d->opened = 1;
    return xavi_fail(d, XAV_OK, 0);
}

int xav_open_memory(xav_decoder* d, const void* data, unsigned long size) {
    if (d == NULL) return XAV_ERR_ARGUMENT;
    d->opened = 0;
    d->data = (const unsigned char*)data;
    d->read = NULL;
    d->user = NULL;
    if (data == NULL) return xavi_fail(d, XAV_ERR_ARGUMENT, 0);
    return xavi_open(d, size);
}

int xav_open_reader(xav_decoder* d, xav_read_fn read, void* user, unsigned long size) {
    if (d == NULL) return XAV_ERR_ARGUMENT;
    d->opened = 0;
    d->data = NULL;
    d->read = read;
    d->user = user;
    if (read == NULL) return xavi_fail(d, XAV_ERR_ARGUMENT, 0);
    return xavi_open(d, size);
}

int xav_frame_info(xav_decoder* d, unsigned k, xav_frame* frame) {
    if (d == NULL) return XAV_ERR_ARGUMENT;
    if (!d->opened || frame == NULL || k == 0 || k > d->frame_count) return xavi_fail(d, XAV_ERR_ARGUMENT, k);
    if (xavi_read_entry(d, k, frame) != XAV_OK) return xavi_fail(d, XAV_ERR_READ, k);
    return xavi_fail(d, XAV_OK, 0);
}

/* What a walk over a frame's codes does besides checking them. */
#define XAVI_SCAN 0  /* codes only */
#define XAVI_CHECK 1 /* and whether every stored byte lands inside the picture */
#define XAVI_STORE 2 /* and puts the bytes in */
#define XAVI_XOR 3   /* and XORs them in */

/* Walks the codes of a non-empty frame that lies inside the file. A byte
   outside the picture ends the walk for XAVI_STORE and XAVI_XOR; for
   XAVI_CHECK it sets *outside and the walk goes on with the codes only.
   `used` receives the bytes the codes take. */
static int xavi_walk(xav_decoder* d, const xav_frame* f, const xav_picture* pic, int mode, int* outside,
                     unsigned long* used) {
    xavi_stream s;
    unsigned long row_bytes = 0;
    unsigned plane;
    xavi_start(&s, f->offset, f->length);
    if (mode != XAVI_SCAN) row_bytes = xav_row_bytes(pic->width, pic->bits_per_pixel);
    for (plane = 0; plane < d->planes; ++plane) {
        unsigned row;
        for (row = 0; row < f->height; ++row) {
            unsigned long x = 0;
            unsigned long stored_row = (unsigned long)f->top + row;
            while (x < f->rect_bytes) {
                unsigned code, value, high;
                unsigned long count, column;
                unsigned char* out = NULL;
                if (xavi_left(&s) == 0) return XAV_ERR_CUT_SHORT;
                if (xavi_byte(d, &s, &code) != XAV_OK) return XAV_ERR_READ;
                count = code & ((code & 0x80) ? 0x7Fu : 0x3Fu);
                if (count == 0) {
                    if (xavi_left(&s) < 2) return XAV_ERR_CUT_SHORT;
                    if (xavi_byte(d, &s, &value) != XAV_OK || xavi_byte(d, &s, &high) != XAV_OK) return XAV_ERR_READ;
                    count = value | (high << 8);
                    if (count == 0) return XAV_ERR_ZERO_COUNT;
                }
                if (count > f->rect_bytes - x) return XAV_ERR_PAST_ROW;
                if ((code & 0xC0) == 0) {
                    x += count;
                    continue;
                }
                if ((code & 0x80) == 0 ? xavi_left(&s) == 0 : xavi_left(&s) < count) return XAV_ERR_CUT_SHORT;
                column = f->left_bytes + x;
                x += count;
                if (mode != XAVI_SCAN && !*outside) {
                    if (stored_row >= pic->height || column + count > row_bytes) {
                        if (mode != XAVI_CHECK) return XAV_ERR_OUTSIDE_PICTURE;
                        *outside = 1;
                    } else if (mode != XAVI_CHECK) {
                        out = pic->plane[plane] + (stored_row * row_bytes + column);
                    }
                }
                if ((code & 0x80) == 0) {
                    if (xavi_byte(d, &s, &value) != XAV_OK) return XAV_ERR_READ;
                    if (out == NULL) continue;
                    if (mode == XAVI_XOR) {
                        unsigned char v = (unsigned char)value;
                        while (count-- > 0) *out++ ^= v;
                    } else {
                        XAV_MEMSET(out, (int)value, (size_t)count);
                    }
                    continue;
                }
                if (out == NULL) {
                    xavi_skip(&s, count);
                    continue;
                }
                while (count > 0) {
                    unsigned piece;
                    if (s.avail == 0 && xavi_fill(d, &s) != XAV_OK) return XAV_ERR_READ;
                    piece = count < s.avail ? (unsigned)count : s.avail;
                    if (mode == XAVI_XOR) {
                        unsigned i;
                        for (i = 0; i < piece; ++i) out[i] ^= s.at[i];
                    } else {
                        XAV_MEMCPY(out, s.at, (size_t)piece);
                    }
                    out += piece;
                    s.at += piece;
                    s.avail -= piece;
                    count -= piece;
                }
            }
        }
    }
    *used = f->length - xavi_left(&s);
    return XAV_OK;
}

static int xavi_picture_ok(const xav_picture* pic) {
/* Where int has 16 bits no size can be too large, and such compilers
   warn about a comparison that is always true. */
#if UINT_MAX > 0xFFFFu
    if (pic->width > 0xFFFFu || pic->height > 0xFFFFu) return 0;
#endif
    return pic->plane != NULL;
}

static int xavi_same_layout(const xav_decoder* d, const xav_picture* pic) {
    return pic->bits_per_pixel == d->bits_per_pixel && pic->planes == d->planes;
}

int xav_apply(xav_decoder* d, const xav_picture* picture, unsigned k, int kind) {
    xav_frame f;
    unsigned p;
    int result;
    int outside = 0;
    unsigned long used;
    if (d == NULL) return XAV_ERR_ARGUMENT;
    if (!d->opened || picture == NULL || k == 0 || k > d->frame_count || (kind != XAV_STORED && kind != XAV_XOR) ||
        !xavi_picture_ok(picture))
        return xavi_fail(d, XAV_ERR_ARGUMENT, k);
    if (!xavi_same_layout(d, picture)) return xavi_fail(d, XAV_ERR_GEOMETRY, 0);
    for (p = 0; p < d->planes; ++p)
        if (picture->plane[p] == NULL) return xavi_fail(d, XAV_ERR_ARGUMENT, k);
    if (xavi_read_entry(d, k, &f) != XAV_OK) return xavi_fail(d, XAV_ERR_READ, k);
    if (xavi_empty(&f)) return xavi_fail(d, XAV_OK, 0);
    /* The open saw the frame inside the file; a reader's file may not have
       stayed the same since. */
    if (f.position > d->file_size - d->data_start || f.length > d->file_size - d->data_start - f.position)
        return xavi_fail(d, XAV_ERR_OUTSIDE_FILE, k);
    result = xavi_walk(d, &f, picture, kind == XAV_XOR ? XAVI_XOR : XAVI_STORE, &outside, &used);
    return xavi_fail(d, result, result == XAV_OK ? 0 : k);
}

static unsigned long xavi_gcd(unsigned long a, unsigned long b) {
    while (b != 0) {
        unsigned long r = a % b;
        a = b;
        b = r;
    }
    return a;
}

/* The smallest multiple of 512 that divides `multiple` and is larger than
   `largest_pad`; 0 when there is none. */
static unsigned long xavi_unit(unsigned long multiple, unsigned long largest_pad) {
    unsigned long sectors, i, best = 0;
    if (multiple == 0 || multiple % XAVI_SECTOR != 0 || largest_pad >= multiple) return 0;
    sectors = multiple / XAVI_SECTOR;
    for (i = 1; i <= sectors / i; ++i) {
        unsigned long m;
        if (sectors % i != 0) continue;
        m = i * XAVI_SECTOR;
        if (m > largest_pad && (best == 0 || m < best)) best = m;
        m = sectors / i * XAVI_SECTOR;
        if (m > largest_pad && (best == 0 || m < best)) best = m;
    }
    return best;
}

int xav_verify(xav_decoder* d, const xav_picture* picture) {
    xavi_stream s;
    unsigned long leading, multiple = 0, largest_pad = 0, unit = 0;
    unsigned k, outside_frame = 0, alignment_frame = 0;
    int zero, padded, alignment_fault = 0, check = XAVI_SCAN, geometry = 1;
    if (d == NULL) return XAV_ERR_ARGUMENT;
    if (!d->opened) return xavi_fail(d, XAV_ERR_ARGUMENT, 0);
    if (picture != NULL) {
        if (!xavi_picture_ok(picture)) return xavi_fail(d, XAV_ERR_ARGUMENT, 0);
        geometry = xavi_same_layout(d, picture);
        if (geometry) check = XAVI_CHECK;
    }

    /* The bytes between the directory and the first frame (or the end). */
    leading = d->file_size - d->data_start;
    if (d->frame_count > 0) {
        xav_frame first;
        if (xavi_read_entry(d, 1, &first) != XAV_OK) return xavi_fail(d, XAV_ERR_READ, 1);
        if (first.position < leading) leading = first.position;
    }
    xavi_start(&s, d->data_start, leading);
    if (xavi_zeros(d, &s, leading, &zero) != XAV_OK) return xavi_fail(d, XAV_ERR_READ, 0);
    if (!zero) return xavi_fail(d, XAV_ERR_PADDING, 0);
    padded = leading != 0;

    /* Alignment: the writer pads the directory's end and each frame's codes
       up to a multiple of one unit of whole sectors, with fewer bytes than
       the unit. The unit is not stored: the smallest that explains every pad
       so far is kept, and the first pad none explains is the fault, should
       any frame turn out to be padded at all. */
    if (xavi_unit(d->data_start + leading, leading) != 0) {
        multiple = d->data_start + leading;
        largest_pad = leading;
        unit = xavi_unit(multiple, largest_pad);
    } else {
        alignment_fault = 1;
    }

    for (k = 1; k - 1 < d->frame_count; ++k) {
        xav_frame f;
        unsigned long used, pad, try_multiple, try_pad, try_unit;
        int outside = 0, result;
        if (xavi_read_entry(d, k, &f) != XAV_OK) return xavi_fail(d, XAV_ERR_READ, k);
        if (xavi_empty(&f)) continue;
        result = xavi_walk(d, &f, picture, check, &outside, &used);
        if (result != XAV_OK) return xavi_fail(d, result, k);
        if (outside && outside_frame == 0) outside_frame = k;
        pad = f.length - used;
        xavi_start(&s, f.offset + used, pad);
        if (xavi_zeros(d, &s, pad, &zero) != XAV_OK) return xavi_fail(d, XAV_ERR_READ, k);
        if (!zero) return xavi_fail(d, XAV_ERR_PADDING, k);
        if (pad != 0) padded = 1;
        try_multiple = xavi_gcd(multiple, f.length);
        try_pad = pad > largest_pad ? pad : largest_pad;
        try_unit = try_multiple == multiple && try_pad < unit ? unit : xavi_unit(try_multiple, try_pad);
        if (try_unit == 0) {
            if (!alignment_fault) {
                alignment_fault = 1;
                alignment_frame = k;
            }
            continue;
        }
        multiple = try_multiple;
        largest_pad = try_pad;
        unit = try_unit;
    }
    if (padded && alignment_fault) return xavi_fail(d, XAV_ERR_ALIGNMENT, alignment_frame);
    if (!geometry) return xavi_fail(d, XAV_ERR_GEOMETRY, 0);
    if (outside_frame != 0) return xavi_fail(d, XAV_ERR_OUTSIDE_PICTURE, outside_frame);
    return xavi_fail(d, XAV_OK, 0);
}

const char* xav_error_text(int result) {
    static const char* const texts[XAV_ERR_COUNT] = {
        "no error",
        "a bad call: a null pointer, a frame number out of range, a picture over 65535 or no file open",
        "the file could not be read",
        "not an XAV file: shorter than its 4-byte header",
        "not an XAV file: bits per pixel not 1 to 15",
        "not an XAV file, or cut short: the directory runs past the end of the file",
        "a frame does not start where the one before it ends",
        "a frame's bytes run past the end of the file",
        "an empty rectangle that is not all zero or has bytes",
        "bytes follow the last frame",
        "a frame ends inside its codes",
        "a code with a count of 0",
        "a code runs past the end of its rectangle row",
        "alignment bytes that are not zero",
        "the frames are padded to no common sector multiple",
        "the picture's bits per pixel or planes are not the file's",
        "a frame writes outside the picture"};
    if (result < 0 || result >= XAV_ERR_COUNT) return "unknown error";
    return texts[result];
}

#ifdef __cplusplus
}
#endif

#endif /* XAV_DECODE_IMPLEMENTED */
#endif /* XAV_DECODE_IMPLEMENTATION */
