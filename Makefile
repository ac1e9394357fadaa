# Wraps CMake: `make demo` and `make check` are the quick start.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

BUILD_PACKAGES := cmake g++ make libgtest-dev zlib1g-dev libpng-dev libedit-dev libsdl2-dev \
  pkg-config libfreetype-dev libfontconfig-dev libjpeg62-turbo-dev
# The benchmarks' peers: Lua 5.4 and cairo (for the system's Python).
BENCH_PACKAGES := lua5.4 python3-cairo

.PHONY: all configure build demo check bench bench-deps install deps sanitize clean fuzz

all: build

# $(call install_missing,PACKAGES,WHAT,THEN): as root, installs the PACKAGES
# that are missing; otherwise prints the line to run them and does THEN.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing $(2) packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; $(3) \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(BUILD_PACKAGES),build,exit 1;)

# Without the peers the benchmarks still run, saying which peers they skip.
bench-deps:
	$(call install_missing,$(BENCH_PACKAGES),benchmark,)

# Configured on every build, so that PREFIX and CMAKE_FLAGS given now win
# over those of an earlier run (CMake keeps cached settings otherwise).
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone (not the tests) and draws $(BUILD)/demo.png.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target yv
	$(BUILD)/yv -q -sDEVICE=png -dDEVICERESOLUTION=100 -sOUTPUTFILE=$(BUILD)/demo.png examples/demo.ps

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	$(MAKE) check BUILD=build-asan \
	  CMAKE_FLAGS="-DYV_SANITIZE=ON -DYV_FAULT_INJECTION=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# The interpreter benchmarks beside their Lua peers, then rendering beside
# cairo (python3-cairo of the system's Python; skipped with a message without).
bench: build bench-deps
	bench/run.sh $(BUILD)/yv
	/usr/bin/python3 bench/render_bench.py $(BUILD)/yv
	/usr/bin/python3 bench/render_bench.py $(BUILD)/yv antialias

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-asan

# Each libFuzzer target for FUZZ_TIME seconds (clang-14 and libclang-rt-14-dev);
# corpora and findings stay in $(FUZZ_BUILD), out of the repository.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_TARGETS ?= scan token program render
fuzz:
	@command -v clang++-14 >/dev/null || { \
	  echo "make fuzz needs clang: apt-get install clang-14 libclang-rt-14-dev"; exit 1; }
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DYV_FUZZ=ON -DYV_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_TARGETS)
