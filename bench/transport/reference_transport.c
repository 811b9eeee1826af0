/*
 * Baselines for timing a message transport: splitting a byte stream into frames, queueing them,
 * inflating bodies and calling Lua. Received bytes pass through the cutter, which hands each whole
 * frame to enqueue; that copies the body and appends it under the queue's mutex, so another thread
 * can count or clear messages meanwhile. The cutter itself takes no lock and stays with the
 * reading thread.
 */
#include "reference_transport.h"

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <zlib.h>

static int32_t be32(const uint8_t* p) {
  return (int32_t)(((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3]);
}

void ref_cutter_init(ref_cutter* c) {
  c->buf = NULL;
  c->len = c->cap = 0;
}

void ref_cutter_free(ref_cutter* c) { free(c->buf); }

int ref_cutter_feed(ref_cutter* c, const uint8_t* data, size_t n, uint32_t max_body, ref_message_fn fn, void* ctx) {
  if (c->len + n > c->cap) {
    size_t cap = c->cap ? c->cap : 4096;
    while (cap < c->len + n) cap *= 2;
    c->buf = (uint8_t*)realloc(c->buf, cap);
    c->cap = cap;
  }
  memcpy(c->buf + c->len, data, n);
  c->len += n;
  size_t at = 0;
  /* With 250 bytes held and 100-byte bodies, two 112-byte frames are cut and 26 bytes wait for the
     next call. */
  while (c->len - at >= 12) {
    int32_t body = be32(c->buf + at);
    /* Returning here skips the compaction below, so the cutter is finished; ref_read_loop stops
       and frees it. */
    if (body < 0 || (uint32_t)body > max_body) return -1;
    if (c->len - at - 12 < (size_t)body) break;
    fn(ctx, be32(c->buf + at + 4), c->buf + at + 8, c->buf + at + 12, (uint32_t)body);
    at += 12 + (size_t)body;
  }
  memmove(c->buf, c->buf + at, c->len - at);
  c->len -= at;
  return 0;
}

void ref_queue_init(ref_queue* q) {
  pthread_mutex_init(&q->mutex, NULL);
  q->items = NULL;
  q->count = q->cap = 0;
}

size_t ref_queue_count(ref_queue* q) {
  pthread_mutex_lock(&q->mutex);
  size_t n = q->count;
  pthread_mutex_unlock(&q->mutex);
  return n;
}

void ref_queue_clear(ref_queue* q) {
  pthread_mutex_lock(&q->mutex);
  for (size_t i = 0; i < q->count; ++i) free(q->items[i].body);
  /* The array and its capacity are kept, so refilling needs no new growth. */
  q->count = 0;
  pthread_mutex_unlock(&q->mutex);
}

void ref_queue_free(ref_queue* q) {
  ref_queue_clear(q);
  free(q->items);
  pthread_mutex_destroy(&q->mutex);
}

static void enqueue(void* ctx, int32_t proto, const uint8_t flags[4], const uint8_t* body, uint32_t len) {
  ref_queue* q = (ref_queue*)ctx;
  ref_msg m;
  m.proto = proto;
  memcpy(m.flags, flags, 4);
  /* The cutter's buffer is reused after this call, hence the copy. An empty body still gets one
     byte, as malloc(0) may return NULL. */
  m.body = (uint8_t*)malloc(len ? len : 1);
  memcpy(m.body, body, len);
  m.len = len;
  pthread_mutex_lock(&q->mutex);
  if (q->count == q->cap) {
    q->cap = q->cap ? q->cap * 2 : 1024;
    q->items = (ref_msg*)realloc(q->items, q->cap * sizeof(ref_msg));
  }
  q->items[q->count++] = m;
  pthread_mutex_unlock(&q->mutex);
}

int ref_read_loop(int fd, size_t read_size, ref_queue* q) {
  ref_cutter c;
  ref_cutter_init(&c);
  uint8_t* buf = (uint8_t*)malloc(read_size);
  int rc = 0;
  for (;;) {
    ssize_t n = recv(fd, buf, read_size, 0);
    if (n == 0) break;
    if (n < 0 || ref_cutter_feed(&c, buf, (size_t)n, 16u << 20, enqueue, q) != 0) {
      rc = -1;
      break;
    }
  }
  free(buf);
  ref_cutter_free(&c);
  return rc;
}

long ref_inflate_new_stream(const uint8_t* in, size_t n, uint8_t* out, size_t out_size) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return -1;
  zs.next_in = (Bytef*)in;
  zs.avail_in = (uInt)n;
  zs.next_out = out;
  zs.avail_out = (uInt)out_size;
  int rc = inflate(&zs, Z_NO_FLUSH);
  long size = (long)(out_size - zs.avail_out);
  inflateEnd(&zs);
  /* Z_OK means the stream's end was not reached, so it counts as failure too. */
  return rc == Z_STREAM_END ? size : -1;
}

int ref_lua_deliver(lua_State* L, int ref, const ref_msg* msgs, size_t n) {
  int raised = 0;
  for (size_t i = 0; i < n; ++i) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, msgs[i].proto);
    lua_createtable(L, 4, 0);
    for (int k = 0; k < 4; ++k) {
      lua_pushinteger(L, msgs[i].flags[k]);
      /* Lua arrays start at 1, so flags[0] lands at index 1. */
      lua_rawseti(L, -2, k + 1);
    }
    lua_pushlstring(L, (const char*)msgs[i].body, msgs[i].len);
    if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
      /* A failed call leaves one error value; popping it keeps the stack level across the batch. */
      lua_pop(L, 1);
      ++raised;
    }
  }
  return raised;
}
