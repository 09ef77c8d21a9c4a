# Front door: `make run` builds and starts lirvax, `make test` builds and runs
# every test (the unit and in-process tests also under ASan and UBSan).
BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr/local
WERROR     ?= $(if $(LIRVAX_WERROR),ON,OFF)
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

.PHONY: all deps test-deps build asan run test bench install clean format format-check

all: build

deps:
	@tools/install-deps.sh

test-deps:
	@tools/install-deps.sh --test

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRVAX_WERROR=$(WERROR) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DLIRVAX_SANITIZE=ON -DLIRVAX_WERROR=$(WERROR)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@if [ -x tools/demo-setup ]; then tools/demo-setup $(BUILD); fi
	./$(BUILD)/lirvax

test: test-deps format-check build asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit

bench: build
	@for b in bench/*.sh bench/*.py; do [ -e "$$b" ] || continue; echo "== $$b"; \
	  case "$$b" in *.py) /usr/bin/python3 "$$b" $(BUILD) ;; *) bash "$$b" $(BUILD) ;; esac; done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests tools bench -name '*.cpp' -o -name '*.h')

format:
	clang-format -i $(SOURCES)

# Fails when a source file is not laid out as .clang-format says.
format-check:
	@clang-format --dry-run -Werror $(SOURCES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
