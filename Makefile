# Entry points. `make run` and `make test` install what is missing first.
BUILD     ?= build
SAN_BUILD ?= build-sanitize
WIN_BUILD ?= build-windows
JOBS      ?= $(shell nproc)
FUZZ_SECONDS ?= 20
PORT      ?= 8080

export NODE_PATH := /usr/share/nodejs

.PHONY: all deps configure build ui web web-serve run test test-native test-sanitize test-windows windows fuzz bench install package clean vectors
.PHONY: windows-package test-windows-package

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

ui: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ui

# The publishable web version in $(BUILD)/web. Signed when ORVEL_SIGNING_KEY (a make or environment
# variable) names the maintainer's minisign secret key; without it the record is left unsigned.
web: configure
	@ORVEL_SIGNING_KEY='$(if $(ORVEL_SIGNING_KEY),$(abspath $(ORVEL_SIGNING_KEY)))' \
	  cmake --build $(BUILD) -j $(JOBS) --target web

# The web version served by nginx with web/nginx/orvel.conf on 127.0.0.1:$(PORT), in the foreground
# until Ctrl+C; its own configuration, pid and logs in $(BUILD)/web-serve.
web-serve: web
	@scripts/web_serve.sh $(BUILD) $(PORT)

run: build
	@scripts/run.sh $(BUILD)/bin/orvel

test: test-native test-sanitize test-windows test-windows-package

test-native: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The engine's unit tests and fuzzers under AddressSanitizer and UndefinedBehaviorSanitizer (clang).
test-sanitize: deps
	@CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DORVEL_SANITIZE=ON -DORVEL_FUZZ=ON -DORVEL_BUILD_HOST=OFF -DORVEL_BUILD_UI=OFF \
	  -DORVEL_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The Windows build in $(WIN_BUILD), cross-compiled with mingw-w64: $(WIN_BUILD)/dist holds orvel.exe,
# WebView2Loader.dll, orvel-vault.exe and the licence texts. It embeds the native build's page.
windows: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ui orvel-vault
	@JOBS=$(JOBS) scripts/windows-build.sh $(WIN_BUILD) $(BUILD)

# The Windows build's tests, run under Wine.
test-windows: windows
	@JOBS=$(JOBS) scripts/windows-test.sh $(WIN_BUILD)

# A longer fuzzing session: make fuzz FUZZ_SECONDS=600
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DORVEL_SANITIZE=ON -DORVEL_FUZZ=ON -DORVEL_BUILD_HOST=OFF -DORVEL_BUILD_UI=OFF \
	  -DORVEL_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L fuzz

# Writes testdata/vectors/ again from the engine; `make test` fails while the set and the engine differ.
vectors: configure
	@cmake --build $(BUILD) -j $(JOBS) --target orvel-make-vectors
	@scripts/vectors.sh $(BUILD)/bin/orvel-make-vectors --write

bench: build
	@scripts/bench.sh $(BUILD)

install: build
	@cmake --install $(BUILD)

# orvel_<version>_amd64.deb in $(BUILD)
package: build
	@cmake --build $(BUILD) --target package

# The Windows downloads in $(WIN_BUILD), from the Windows build's $(WIN_BUILD)/dist: the setup
# program orvel-<version>-x64-setup.exe and orvel-<version>-x64-portable.zip, both reproducible.
# Signed with Authenticode when a certificate is given: make windows-package
# WINDOWS_SIGNING_PFX=FILE, with its password (if any) in the environment's
# WINDOWS_SIGNING_PASSWORD, which reaches the packaging script through its environment alone, and
# a time-stamp server in WINDOWS_SIGNING_TIMESTAMP_URL (none by default). Unsigned otherwise.
VERSION := $(shell sed -n 's/^project.orvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
APP_ID := $(shell sed -n 's/^set.ORVEL_APP_ID \([A-Za-z0-9.]*\).*/\1/p' host/CMakeLists.txt)
WIN_ICON = $(WIN_BUILD)/host/orvel.ico
WINDOWS_SIGNING_PFX ?=
WINDOWS_SIGNING_TIMESTAMP_URL ?=
export WINDOWS_SIGNING_PASSWORD
WIN_SIGNING = $(if $(WINDOWS_SIGNING_PFX),--sign-pfx "$(WINDOWS_SIGNING_PFX)") \
  $(if $(WINDOWS_SIGNING_TIMESTAMP_URL),--timestamp-url "$(WINDOWS_SIGNING_TIMESTAMP_URL)")
windows-package: windows
	@python3 packaging/windows/build_package.py --dist $(WIN_BUILD)/dist --out $(WIN_BUILD) \
	  --icon $(WIN_ICON) $(WIN_SIGNING)

# The setup program installed and uninstalled under Wine (while Orvel runs, too), the downloads
# signed with a throwaway certificate and checked, and the programs and both downloads built twice
# from scratch in two folders. Left out, and said so, where the Windows build has no orvel.exe (no
# .NET client for the WebView2 SDK).
test-windows-package: windows
	@if [ ! -f $(WIN_BUILD)/dist/orvel.exe ]; then \
	  echo "The Windows downloads are not built or tested: $(WIN_BUILD)/dist has no orvel.exe"; \
	else \
	  python3 packaging/windows/build_package.py --dist $(WIN_BUILD)/dist --out $(WIN_BUILD) \
	    --icon $(WIN_ICON) && \
	  packaging/windows/check_installer.sh $(WIN_BUILD)/orvel-$(VERSION)-x64-setup.exe \
	    $(WIN_BUILD)/dist $(WIN_BUILD)/installer-check $(VERSION) $(APP_ID) && \
	  packaging/windows/check_signing.sh $(WIN_BUILD)/dist $(WIN_BUILD)/signing-check $(WIN_ICON) && \
	  packaging/windows/check_reproducible.sh $(WIN_BUILD) $(BUILD) $(WIN_BUILD)/reproducible; \
	fi

clean:
	@rm -rf $(BUILD) $(SAN_BUILD) $(WIN_BUILD)
