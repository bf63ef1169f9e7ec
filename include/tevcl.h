/* tevcl: a GPU kernel compiler library.
 *
 * A host loads libtevcl.so and calls these functions. Every function returns a
 * result code (except tevclGetErrorString); the text of the last failure is read
 * with tevclGetErrorString. Images and objects handed out are owned by the host
 * until it passes them to tevclFreeImage or tevclFreeObject. Calls must not overlap.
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

/* Receives one listing line or message at a time. */
typedef void (*tevclLineCallback)(const char* line);

TEVCL_API tevclResult tevclGetVersion(uint32_t* major, uint32_t* minor, uint32_t* implementation);
TEVCL_API tevclResult tevclCompile(void** image, uint32_t language, const char* text, uint32_t target);
TEVCL_API tevclResult tevclLink(void** image, const void** objects, uint32_t count);
TEVCL_API tevclResult tevclAssembleObject(void** object, uint32_t kind, const char* text, uint32_t target);
TEVCL_API tevclResult tevclDisassembleImage(const void* image, tevclLineCallback callback);
TEVCL_API tevclResult tevclDisassembleObject(const void** object, tevclLineCallback callback);
TEVCL_API tevclResult tevclImageGetSize(uint32_t* size, const void* image);
TEVCL_API tevclResult tevclImageWrite(void* buffer, uint32_t bufferSize, const void* image);
TEVCL_API tevclResult tevclFreeImage(void* image);
TEVCL_API tevclResult tevclFreeObject(void* object);
TEVCL_API const char* tevclGetErrorString(void);
TEVCL_API tevclResult tevclExtSupported(uint32_t extension);
TEVCL_API tevclResult tevclExtGetProc(void** procedure, uint32_t extension, const char* name);

/* Extension functions: obtained only through tevclExtGetProc, by these names. */
typedef tevclResult (*tevclConfigFn)(const char* name, const char* value);
typedef tevclResult (*tevclClearConfigFn)(void);
typedef tevclResult (*tevclAssembleFn)(void** object, uint32_t language, uint32_t kind, const char* text,
                                       uint32_t target);
typedef tevclResult (*tevclDisassembleFn)(const void** image, uint32_t language, tevclLineCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* TEVCL_H */
