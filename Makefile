# Quiltern: `make run` builds and starts the program, `make test` runs every
# layer of tests, `make bench` prints the benchmark tables. Each installs what
# is missing first.
SHELL := /bin/bash
BUILD ?= build
FILE ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build run test test-host test-engine test-e2e test-package check format bench corpus clean install package

HOST_SOURCES = $(wildcard host/src/*.cpp host/src/*.h host/tests/*.cpp host/tests/*.h host/tools/*.cpp)
HOST_SOURCES += $(wildcard service/src/*.cpp service/src/*.h)

all: build

deps:
	@bash scripts/deps.sh

$(BUILD)/CMakeCache.txt: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh "$(BUILD)/quiltern" "$(FILE)"

# Types (each half with its own library), the boundary between the halves,
# and the formatting of the JavaScript and of the host.
check: deps
	npx tsc -p ui/engine
	npx tsc -p ui/window
	npx tsc -p tsconfig.json
	node scripts/check-boundary.mjs
	npx prettier --check --log-level warn .
	clang-format --dry-run --Werror $(HOST_SOURCES)

format: deps
	npx prettier --write --log-level warn .
	clang-format -i $(HOST_SOURCES)

test-host: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-engine: deps
	node --test tests/engine/

test-e2e: build
	node --test --test-concurrency=1 tests/e2e/

test-package: build
	node --test tests/package/

# Installs into $(DESTDIR)$(PREFIX); `make package` builds the Debian package in $(BUILD).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	rm -f $(BUILD)/quiltern_*.deb
	cd $(BUILD) && cpack -G DEB

test: build
	@bash scripts/test.sh "$(BUILD)"

bench: build
	bash bench/run.sh

# The engine on real and broken PDFs (Debian's documentation packages), with a
# time limit per file; prints a table of failures. Not part of `make test`.
CORPUS_ARGS ?=
corpus: deps
	node bench/corpus.mjs $(CORPUS_ARGS)

clean:
	rm -rf $(BUILD)
