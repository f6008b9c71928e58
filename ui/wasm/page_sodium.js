// Helpers of the page crypto backend (crypto_page.cpp), run inside the engine module: they copy
// bytes between the engine's linear memory and the crypto library's, and wipe every copy made in
// the library's memory before releasing it, whatever the call's outcome.

// Allocations in the crypto library's heap for one call, released together by `release`.
function SodiumScratch() {
  this.lib = sodium.libsodium;
  this.blocks = [];
}

// Address of `size` fresh bytes in the library's heap, or 0 when it has no memory left.
SodiumScratch.prototype.alloc = function (size) {
  var ptr = this.lib._malloc(size > 0 ? size : 1);
  if (ptr) this.blocks.push([ptr, size]);
  return ptr;
};

// A copy of engine bytes [src, src + len) in the library's heap, or 0.
SodiumScratch.prototype.copyIn = function (src, len) {
  var ptr = this.alloc(len);
  if (ptr && len > 0) this.lib.HEAPU8.set(HEAPU8.subarray(src, src + len), ptr);
  return ptr;
};

// Library bytes [ptr, ptr + len) into the engine's memory at dst. The views are fetched afresh:
// either heap may have grown (and so been replaced) during the call.
SodiumScratch.prototype.copyOut = function (ptr, dst, len) {
  if (len > 0) HEAPU8.set(this.lib.HEAPU8.subarray(ptr, ptr + len), dst);
};

// The library exports no memzero; its memory is wiped through its byte view. Its functions also
// leave key bytes in their stack frames, so the stack region (known to the bundled sodium.js) is
// wiped too: no frame of the library is live between calls.
SodiumScratch.prototype.release = function () {
  var heap = this.lib.HEAPU8;
  for (var i = 0; i < this.blocks.length; i++) {
    var ptr = this.blocks[i][0];
    heap.fill(0, ptr, ptr + this.blocks[i][1]);
    this.lib._free(ptr);
  }
  this.blocks = [];
  var stack = this.lib.stackRegion;
  if (stack) heap.fill(0, stack.low, stack.high);
};
