# Thin entry points. `make demo` runs the launcher, `make test` runs every test, `make package`
# makes the Debian package and the portable archive in build/release/package, `make test-windows`
# cross-builds the host for Windows and runs its tests under Wine.
.PHONY: deps demo test test-asan test-tsan test-windows release package bench

STAMP := build/.deps-installed

$(STAMP): scripts/install-deps $(wildcard frontend/package-lock.json)
	./scripts/install-deps
	mkdir -p build && touch $(STAMP)

deps: $(STAMP)

release: $(STAMP)
	cmake --preset release >/dev/null
	cmake --build --preset release

# Only the launcher and the packages' own files, not the release preset's tests.
package: $(STAMP)
	cmake --preset release >/dev/null
	cmake --build --preset release --target package_files
	rm -f build/release/package/veldrin[_-]*
	cpack --preset release

# The package test checks what `make package` made.
test: $(STAMP) package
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
