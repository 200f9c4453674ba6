# Thin entry points. `make demo` runs the launcher, `make test` runs every test.
.PHONY: deps demo test test-asan test-tsan test-windows release bench

STAMP := build/.deps-installed

$(STAMP): scripts/install-deps $(wildcard frontend/package-lock.json)
	./scripts/install-deps
	mkdir -p build && touch $(STAMP)

deps: $(STAMP)

release: $(STAMP)
	cmake --preset release >/dev/null
	cmake --build --preset release

test: $(STAMP)
	cmake --preset test >/dev/null
	cmake --build --preset test
	ctest --preset test

test-asan: $(STAMP)
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

test-tsan: $(STAMP)
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	ctest --preset tsan

# The Windows host cross-built with mingw-w64 and its non-window tests run under Wine (see README).
test-windows:
	./scripts/install-windows-deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows
	./tests/windows/run-tests

demo: $(STAMP)
	./scripts/demo
