# Korvane: `make run` runs the program, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
BENCH_BUILD ?= build-bench
# The `korvane` of an earlier build, which `make bench` times beside this one where it is named.
BENCH_BEFORE ?=
PREFIX ?= /usr/local
# A new build tree uses Ninja when it is installed (scripts/install-deps installs it); a tree made
# earlier keeps the generator it was made with.
GENERATOR = $(if $(wildcard $(BUILD)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja,))

.PHONY: all deps configure build test run run-cli bench clean install

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Installs the programs and the file managers' menu entries under PREFIX.
install: configure
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD)

# Builds only the programs it runs, not the tests: the desktop application on a display, else the
# command-line demo.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target korvane korvane-gui
	@scripts/run-korvane $(BUILD) $(ARGS)

# The command-line tool: make run-cli ARGS="..."
run-cli: configure
	@cmake --build $(BUILD) -j $(JOBS) --target korvane
	@$(BUILD)/cli/korvane $(ARGS)

# Benchmarks build in a Release tree of their own.
bench: deps
	@if [ -d bench ] && ls bench/*.cpp >/dev/null 2>&1; then scripts/run-bench $(BENCH_BUILD) $(BENCH_BEFORE); else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD)
