# Front door: `make run` builds and starts lirvax, `make test` builds and runs
# every test (the unit and in-process tests also under ASan and UBSan, with
# the leak check, and the e2e tests labelled "asan" against the ASan
# executable) and clang-tidy over src/ (make tidy).
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
PREFIX     ?= /usr/local
WERROR     ?= $(if $(LIRVAX_WERROR),ON,OFF)
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
SHELL      := /bin/bash

# The demo runs in a copy of demo/ under the build tree, so that what the
# simulated machine stores and what lirvax receives never land in the
# sources; MESSAGES names a message file of messages/ to run with.
DEMO       ?= $(BUILD)/demo
MESSAGES   ?=

.PHONY: all deps test-deps fuzz-deps program build asan fuzz run demo demo-reset messages test tidy bench install deb clean format format-check include-check

all: build

deps:
	@tools/install-deps.sh

test-deps:
	@tools/install-deps.sh --test

fuzz-deps:
	@tools/install-deps.sh --fuzz

# The trees are configured through the presets of CMakePresets.json.
$(BUILD)/CMakeCache.txt: | deps
	cmake --preset default -B $(BUILD) -DLIRVAX_WERROR=$(WERROR) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake --preset asan -B $(ASAN_BUILD) -DLIRVAX_WERROR=$(WERROR)

# The program alone (what make run needs).
program: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target lirvax

# The program, its tests and its benchmarks.
build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Starts the program in the demo folder (a copy of demo/ with its sample
# part programs) with COM3 (the port of the settings as built) on the
# simulated machine tool of its machine/ folder, unless LIRVAX_COM3 is set
# already: the user's own line is never replaced.
run: program demo messages
	cd $(DEMO) && LIRVAX_COM3="$${LIRVAX_COM3:-machine:machine}" $(abspath $(BUILD))/lirvax

# The demo folder is copied from demo/ on first use and kept between runs;
# demo-reset makes it afresh.
demo:
	@if [ ! -d $(DEMO) ]; then mkdir -p $(DEMO) && cp -R demo/. $(DEMO)/ && echo "lirvax: demo folder $(DEMO) made from demo/"; fi

demo-reset:
	rm -rf $(DEMO)
	@$(MAKE) --no-print-directory demo

# MESSAGES=english (or german, any name of messages/*.MSG) puts that file
# beside the executable, as lirvax.MSG; MESSAGES=french removes it, back to
# the built-in texts. Without MESSAGES the file there is left as it is.
messages: program
	@case "$(MESSAGES)" in \
	  "") ;; \
	  french) rm -f $(BUILD)/lirvax.MSG; echo "lirvax: built-in French texts" ;; \
	  *) if [ -f messages/$(MESSAGES).MSG ]; then cp messages/$(MESSAGES).MSG $(BUILD)/lirvax.MSG && echo "lirvax: texts of messages/$(MESSAGES).MSG"; \
	     else echo "lirvax: no messages/$(MESSAGES).MSG; there are: french $$(cd messages && ls *.MSG | sed 's/\.MSG$$//' | tr '\n' ' ')" >&2; exit 1; fi ;; \
	esac

test: test-deps format-check include-check build tidy asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L 'unit|asan'

# clang-tidy over src/ with the checks of .clang-tidy, through the build
# tree's compile_commands.json, JOBS files at a time (tools/clang-tidy.sh);
# any finding fails. The tree is configured again first, so that files added
# since are seen. Without clang-tidy it says so and passes.
tidy: $(BUILD)/CMakeCache.txt
	@cmake $(BUILD) >/dev/null
	@JOBS=$(JOBS) tools/clang-tidy.sh $(BUILD)

# The fuzz harnesses of tests/fuzz, built by clang with libFuzzer in a tree
# of their own, each run for FUZZ_SECONDS, FUZZ_PARALLEL at once (see
# tests/fuzz/run_fuzz.sh); fails when a harness found a failing input.
FUZZ_SECONDS  ?= 60
FUZZ_PARALLEL ?= 1
$(FUZZ_BUILD)/CMakeCache.txt: | fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRVAX_FUZZ=ON

fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target lirvax_fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) tests/fuzz/run_fuzz.sh $(FUZZ_BUILD)

# Runs every benchmark; fails, naming them, when any missed its goal (it
# exits non-zero or prints MISSED).
bench: build
	@missed=""; for b in bench/*.sh bench/*.py; do [ -e "$$b" ] || continue; echo "== $$b"; \
	  out=$$(mktemp); \
	  case "$$b" in *.py) /usr/bin/python3 "$$b" $(BUILD) ;; *) bash "$$b" $(BUILD) ;; esac 2>&1 | tee "$$out"; \
	  rc=$${PIPESTATUS[0]}; \
	  if [ "$$rc" -ne 0 ] || grep -q MISSED "$$out"; then missed="$$missed $$b"; fi; rm -f "$$out"; \
	done; \
	if [ -n "$$missed" ]; then echo "benchmarks that missed their goal:$$missed" >&2; exit 1; fi

install: program
	cmake --build $(BUILD) --target lirvax_man
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the program, its man page, the message files and the
# README, made by CPack in $(BUILD)/package/.
deb: program
	cmake --build $(BUILD) --target lirvax_man
	cd $(BUILD) && cpack -G DEB -B package

SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests tools bench -name '*.cpp' -o -name '*.h')

format:
	clang-format -i $(SOURCES)

# Fails, naming the file and line, when a module above src/platform/
# includes a system header or an include breaks the floors of
# docs/ARCHITECTURE.md.
include-check:
	@tools/check-includes.sh

# Fails when a source file is not laid out as .clang-format says.
format-check:
	@clang-format --dry-run -Werror $(SOURCES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
