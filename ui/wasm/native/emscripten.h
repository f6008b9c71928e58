// What engine_bindings.cpp takes from emscripten, for its native test build: the exports are plain
// functions, and a function written in JavaScript (EM_JS) is only declared, for the test to define.
#pragma once

#define EMSCRIPTEN_KEEPALIVE
#define EM_JS(ret, name, params, ...) ret name params
