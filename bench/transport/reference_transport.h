#pragma once
// Plain C yardsticks for the transport: a frame cutter, a blocking reader that queues what it
// cuts, a per-body zlib inflate, and messages handed to a Lua function with the bare C API.

#include <lua.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One message as cut: the body points into the cutter's buffer and lives for the call only.
typedef void (*ref_message_fn)(void* ctx, int32_t proto, const uint8_t flags[4], const uint8_t* body, uint32_t len);

// Bytes are appended to one buffer, whole frames are cut from its front and the rest is moved
// to the front for the next read.
typedef struct {
  uint8_t* buf;
  size_t len, cap;
} ref_cutter;

void ref_cutter_init(ref_cutter* c);
void ref_cutter_free(ref_cutter* c);
// Returns 0, or -1 on a body length below 0 or above max_body.
int ref_cutter_feed(ref_cutter* c, const uint8_t* data, size_t n, uint32_t max_body, ref_message_fn fn, void* ctx);

// A queue of messages with malloc'd bodies, one mutex taken per message.
typedef struct ref_msg {
  int32_t proto;
  uint8_t flags[4];
  uint8_t* body;
  uint32_t len;
} ref_msg;
typedef struct {
  pthread_mutex_t mutex;
  ref_msg* items;
  size_t count, cap;
} ref_queue;

void ref_queue_init(ref_queue* q);
size_t ref_queue_count(ref_queue* q);
void ref_queue_clear(ref_queue* q);
void ref_queue_free(ref_queue* q);
// Reads `fd` in blocking reads of `read_size` bytes until end-of-file or an error, cutting every
// frame into `q`. Returns 0 at end-of-file, -1 on an error or a bad frame.
int ref_read_loop(int fd, size_t read_size, ref_queue* q);

// A new zlib stream per body: inflateInit, one inflate into `out`, inflateEnd. Returns the
// inflated size, or -1 when the stream is not whole or does not fit.
long ref_inflate_new_stream(const uint8_t* in, size_t n, uint8_t* out, size_t out_size);

// Calls the function in registry slot `ref` once per message with (proto, {4 flags}, body),
// each in lua_pcall without a message handler. Returns the number of calls that raised.
int ref_lua_deliver(lua_State* L, int ref, const ref_msg* msgs, size_t n);

#ifdef __cplusplus
}
#endif
