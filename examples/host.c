/* A host of libtevcl written from include/tevcl.h alone, in ISO C99: it assembles a
 * listing, sizes the image, writes it to a file, reads the file back with the length
 * check every host must make (the image calls take no length), and disassembles it.
 *
 *     host [FILE]      (FILE defaults to host.img)
 *
 * Exit status 0 when every step worked, 1 otherwise.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tevcl.h>

static const char kListing[] =
    "ShaderType = 1\n"
    "TargetChip = p\n"
    "\n"
    "00 ALU: ADDR(4) CNT(2)\n"
    "      0  x: MOV         R1.x,  R0.x\n"
    "      1  x: MUL         R2.x,  PV0.x,  R1.x\n"
    "01 EXP_DONE: PIX0, R2\n"
    "END_OF_PROGRAM\n";

static int Fail(const char* step) {
    fprintf(stderr, "host: %s failed: %s\n", step, tevclGetErrorString());
    return 1;
}

static uint32_t Le16(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

static uint32_t Le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Whether n bytes read from a file can be handed to the library as an image: the ELF
 * header, its program and section header tables and the size the library computes
 * from them must all lie inside the bytes. */
static int ImageFits(const unsigned char* bytes, size_t n) {
    uint64_t phoff, phent, phnum, shoff, shent, shnum, shstrndx;
    uint32_t claimed = 0;
    if (n < 52) return 0;
    phoff = Le32(bytes + 28);
    phent = Le16(bytes + 42);
    phnum = Le16(bytes + 44);
    shoff = Le32(bytes + 32);
    shent = Le16(bytes + 46);
    shnum = Le16(bytes + 48);
    shstrndx = Le16(bytes + 50);
    if (phoff + phent * phnum > n || shoff + shent * shnum > n) return 0;
    if (shstrndx < shnum && shoff + shent * shstrndx + 24 > n) return 0;
    if (tevclImageGetSize(&claimed, bytes) != TEVCL_OK) return 0;
    return claimed <= n;
}

static unsigned long gPieces = 0;

/* The listing arrives in pieces; this host prints them as they come. */
static void PrintPiece(const char* piece) {
    ++gPieces;
    fputs(piece, stdout);
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "host.img";
    void* image = NULL;
    uint32_t size = 0;
    unsigned char* bytes = NULL;
    size_t length = 0;
    FILE* f;
    long end;
    void* proc = NULL;
    tevclDisassembleFn disassemble;
    const void* readBack;

    if (tevclAssembleObject(&image, TEVCL_KIND_PIXEL, kListing, 0) != TEVCL_OK) return Fail("tevclAssembleObject");
    if (tevclImageGetSize(&size, image) != TEVCL_OK) return Fail("tevclImageGetSize");

    /* The image is the file's bytes. */
    f = fopen(path, "wb");
    if (f == NULL || fwrite(image, 1, size, f) != size || fclose(f) != 0) {
        fprintf(stderr, "host: cannot write %s\n", path);
        return 1;
    }
    tevclFreeObject(image);

    f = fopen(path, "rb");
    if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (end = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fprintf(stderr, "host: cannot read %s\n", path);
        return 1;
    }
    length = (size_t)end;
    bytes = (unsigned char*)malloc(length != 0 ? length : 1);
    if (bytes == NULL || fread(bytes, 1, length, f) != length) {
        fprintf(stderr, "host: cannot read %s\n", path);
        return 1;
    }
    fclose(f);
    if (!ImageFits(bytes, length)) {
        fprintf(stderr, "host: %s is not a complete image\n", path);
        return 1;
    }

    /* An extension function: the void* comes back through its address. */
    if (tevclExtGetProc(&proc, TEVCL_EXT_ASSEMBLE, "tevclDisassemble") != TEVCL_OK) return Fail("tevclExtGetProc");
    memcpy(&disassemble, &proc, sizeof disassemble);
    readBack = bytes;
    if (disassemble(&readBack, TEVCL_LANGUAGE_LISTING, PrintPiece) != TEVCL_OK) return Fail("tevclDisassemble");
    free(bytes);
    fprintf(stderr, "host: %s holds %u bytes; its listing came in %lu pieces\n", path, (unsigned)size, gPieces);
    return gPieces != 0 ? 0 : 1;
}
