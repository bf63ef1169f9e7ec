/* tevcl: a GPU kernel compiler library.
 *
 * A host loads libtevcl.so and calls these functions. Every function returns a
 * result code (except tevclGetErrorString); the text of the last call's outcome is
 * read with tevclGetErrorString. The library keeps process-wide state and takes no
 * locks: calls must not overlap.
 *
 * Images and objects are the bytes of an image file (ELF32), nothing more: write them
 * to a file as they are, read a file back into memory and hand over its bytes. The
 * image calls take no length: they trust an image to be as long as its headers
 * claim, so a host that read n bytes from a file checks that the image fits in them
 * before any other call (examples/host.c shows the check).
 *
 * Images and objects handed out are heap blocks owned by the host until it passes
 * them to tevclFreeImage or tevclFreeObject; everything handed in stays the host's.
 */
#ifndef TEVCL_H
#define TEVCL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TEVCL_BUILDING_LIBRARY)
#define TEVCL_API __attribute__((visibility("default")))
#else
#define TEVCL_API
#endif

/* Result codes. */
typedef uint32_t tevclResult;
#define TEVCL_OK 0u
#define TEVCL_ERROR 1u
#define TEVCL_INVALID_PARAMETER 2u
#define TEVCL_NOT_SUPPORTED 3u
#define TEVCL_ALREADY_DONE 4u
#define TEVCL_NOT_INITIALIZED 5u
#define TEVCL_INVALID_HANDLE 6u
#define TEVCL_INVALID_NAME 7u
#define TEVCL_PENDING 8u
#define TEVCL_IN_USE 9u
#define TEVCL_WARNING 10u

/* Languages. */
#define TEVCL_LANGUAGE_IL_TEXT 1u
#define TEVCL_LANGUAGE_LISTING 2u
#define TEVCL_LANGUAGE_SP2 3u

/* Program kinds of the assemble functions (any other number is a vertex program). */
#define TEVCL_KIND_PIXEL 0u
#define TEVCL_KIND_COMPUTE 1u
#define TEVCL_KIND_VERTEX 2u

/* Extension ids. */
#define TEVCL_EXT_CONFIG 0x9001u   /* tevclConfig, tevclClearConfig */
#define TEVCL_EXT_ASSEMBLE 0x9002u /* tevclAssemble, tevclDisassemble */

/* Receives listing text as the library produces it: each call holds a piece, often a
 * whole line, sometimes part of one or several lines; join the pieces in order to get
 * the listing. The listing ends its first lines with "\n" and every later one with
 * "\r\n". The text is valid only during the call. */
typedef void (*tevclLineCallback)(const char* line);

/* Writes 1, 2, 1. */
TEVCL_API tevclResult tevclGetVersion(uint32_t* major, uint32_t* minor, uint32_t* implementation);

/* Compiles zero-terminated IL text (language TEVCL_LANGUAGE_IL_TEXT) for a target chip
 * (0..7) with the options stored by tevclConfig. On TEVCL_OK or TEVCL_WARNING *image
 * is a new image the host frees with tevclFreeImage; on failure it is null. */
TEVCL_API tevclResult tevclCompile(void** image, uint32_t language, const char* text, uint32_t target);

/* Links `count` images into one new image (*image, freed with tevclFreeImage). A C host
 * holding `void* objects[n]` passes (const void**)objects. */
TEVCL_API tevclResult tevclLink(void** image, const void** objects, uint32_t count);

/* Assembles zero-terminated listing text (what the disassembly prints) into a new
 * image for a program kind (TEVCL_KIND_*) and target chip; free it with
 * tevclFreeObject. */
TEVCL_API tevclResult tevclAssembleObject(void** object, uint32_t kind, const char* text, uint32_t target);

/* Prints the listing of every machine-code encoding of an image through the callback.
 * tevclDisassembleObject takes the address of the image pointer: pass
 * (const void**)&object for a `void* object`. */
TEVCL_API tevclResult tevclDisassembleImage(const void* image, tevclLineCallback callback);
TEVCL_API tevclResult tevclDisassembleObject(const void** object, tevclLineCallback callback);

/* The size in bytes that the image's headers claim, and a copy of that many bytes into
 * a buffer of at least that size. */
TEVCL_API tevclResult tevclImageGetSize(uint32_t* size, const void* image);
TEVCL_API tevclResult tevclImageWrite(void* buffer, uint32_t bufferSize, const void* image);

/* Releases an image or object handed out by the library (null is allowed). Never pass
 * a block the host allocated itself. */
TEVCL_API tevclResult tevclFreeImage(void* image);
TEVCL_API tevclResult tevclFreeObject(void* object);

/* The outcome text of the last call: the failing step's message (for example the
 * assembler's or the sp2 language's), "No Error" after a driver ran to its end, or the
 * fixed text of the stored result code. The text belongs to the library and stays valid
 * until the next call. A library host gets only this outcome text; the drivers' own
 * diagnostics with their line numbers are what the command-line tool prints. */
TEVCL_API const char* tevclGetErrorString(void);

/* TEVCL_OK for the extensions TEVCL_EXT_CONFIG and TEVCL_EXT_ASSEMBLE. */
TEVCL_API tevclResult tevclExtSupported(uint32_t extension);

/* Finds an extension function by its id and name. The procedure comes back as a
 * `void*`; a C host converts it to the function type below through a cast of the
 * pointer's address, since ISO C has no cast from `void*` to a function pointer:
 *     void* p; tevclAssembleFn assemble;
 *     tevclExtGetProc(&p, TEVCL_EXT_ASSEMBLE, "tevclAssemble");
 *     memcpy(&assemble, &p, sizeof assemble);   (or *(void**)&assemble = p)
 */
TEVCL_API tevclResult tevclExtGetProc(void** procedure, uint32_t extension, const char* name);

/* Extension functions: obtained only through tevclExtGetProc, by these names. */
/* "tevclConfig": stores a name/value option for later compiles (at most ten names;
 * the strings are copied). "tevclClearConfig": forgets them all. */
typedef tevclResult (*tevclConfigFn)(const char* name, const char* value);
typedef tevclResult (*tevclClearConfigFn)(void);
/* "tevclAssemble": as tevclAssembleObject, for listing text (TEVCL_LANGUAGE_LISTING)
 * or an sp2 program (TEVCL_LANGUAGE_SP2; the program names its own chip and shader
 * type, and its include files are read from the working directory and below only). */
typedef tevclResult (*tevclAssembleFn)(void** object, uint32_t language, uint32_t kind, const char* text,
                                       uint32_t target);
/* "tevclDisassemble": the listing (TEVCL_LANGUAGE_LISTING) or the image as sp2 source
 * (TEVCL_LANGUAGE_SP2) through the callback; pass (const void**)&image. */
typedef tevclResult (*tevclDisassembleFn)(const void** image, uint32_t language, tevclLineCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* TEVCL_H */
