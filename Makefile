# Thin wrapper over CMake. `make` builds the release tool, `make test` builds and
# runs every test, `make demo` converts the bundled sample files.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# make install puts the files under $(DESTDIR)$(PREFIX).
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure test demo bench asan fuzz fuzz-run windows windows-test clean \
	install uninstall package windows-package

all: configure
	cmake --build $(BUILD) -j $(JOBS) --target velmora_tc velmora_ti

deps:
	@tools/ensure-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

test: configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target velmora_tc velmora_ti velmora_samples
	tools/run-demo.sh $(BUILD)

# The programs, their man pages and the texts under $(DESTDIR)$(PREFIX); the list
# of what was installed is $(BUILD)/install_manifest.txt.
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target velmora_install_files
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last make install from this build put in place (give it
# the same DESTDIR).
uninstall:
	DESTDIR="$(DESTDIR)" tools/uninstall.sh $(BUILD)/install_manifest.txt

# The Debian package and a tarball: $(BUILD)/velmora-tc_1.0.0_amd64.deb and
# $(BUILD)/velmora-tc-1.0.0-linux-x86_64.tar.gz.
package: configure
	@tools/ensure-deps.sh package
	cmake --build $(BUILD) -j $(JOBS) --target velmora_install_files
	cd $(BUILD) && cpack

# The performance figures with their baselines (minutes, several GB of disk;
# not part of test or CI). VELMORA_BENCH_QUICK=1 runs a scaled-down check.
bench:
	@tools/ensure-deps.sh bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	bench/run-bench.sh $(BUILD)-bench

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON >/dev/null
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

fuzz:
	@tools/ensure-deps.sh fuzz
	CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS)

# Every fuzz target for about 3 minutes (FUZZ_SECONDS) under the sanitizers;
# fails on any finding.
fuzz-run:
	BUILD=$(BUILD) JOBS=$(JOBS) tools/ci-fuzz.sh

# The Windows build, cross-compiled with MinGW-w64.
windows:
	@tools/ensure-deps.sh windows
	cmake -S . -B $(BUILD)-win -DCMAKE_TOOLCHAIN_FILE=tools/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_WERROR=ON >/dev/null
	cmake --build $(BUILD)-win -j $(JOBS) --target velmora_tc velmora_ti

# The Windows zip: $(BUILD)-win/velmora-tc-1.0.0-windows-x64.zip with the two
# .exe files, README.txt and LICENSE.txt.
windows-package: windows
	cmake --build $(BUILD)-win -j $(JOBS) --target velmora_install_files
	cd $(BUILD)-win && cpack

# The end-to-end tests against the .exe under Wine (installs what is missing as root).
windows-test:
	BUILD=$(BUILD) JOBS=$(JOBS) tools/ci-windows.sh

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-fuzz-u $(BUILD)-fuzz-run $(BUILD)-win build-readers
