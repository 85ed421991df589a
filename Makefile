# A thin front for the CMake presets. Each target first installs the packages that it lacks.

JOBS ?= $(shell nproc)
SOURCES = $(shell find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)

# $(call build,PRESET[,TARGET])
build = cmake --preset $(1) --log-level=WARNING >/dev/null && \
	cmake --build --preset $(1) --parallel $(JOBS) $(if $(2),--target $(2))

.PHONY: test check windows wine demo bench soak format format-check clean
.NOTPARALLEL:

test: format-check windows check wine

check:
	@scripts/setup.sh native check
	@$(call build,debug)
	@ctest --preset debug --parallel $(JOBS) $(if $(LABEL),--label-regex '^$(LABEL)$$')

windows:
	@scripts/setup.sh windows
	@$(call build,windows-x64)
	@$(call build,windows-x86)

# The Windows binaries on 64-bit Wine, with the few programs that only these checks use; the
# control panel's check talks to a simulated machine that the native test build serves.
wine:
	@scripts/setup.sh native check windows wine
	@$(call build,windows-x64,all wine_checks)
	@$(call build,debug,kx_bridge_server)
	@tests/wine/run.sh

# The demo, optimised: every model played through the whole stack on a simulated machine.
demo:
	@scripts/setup.sh native
	@$(call build,release,kzx8-demo)
	@build/release/kzx8-demo $(ARGS)

# The benchmarks, optimised as the drivers are; not part of the tests.
bench:
	@scripts/setup.sh native bench
	@cmake --preset release -DKX_BENCH=ON --log-level=WARNING >/dev/null
	@cmake --build --preset release --parallel $(JOBS) --target convert_bench stream_bench
	@build/release/convert_bench $(or $(ARGS),--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
	@build/release/stream_bench $(or $(ARGS),--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)

# Seeds FIRST..FIRST+SEEDS-1 of the faults scenario, on all cores, under the sanitizers.
SEEDS ?= 100
FIRST ?= 1
soak:
	@scripts/setup.sh native check
	@$(call build,debug,system_tests)
	@scripts/soak.sh $(SEEDS) $(FIRST) $(JOBS)

format:
	@scripts/setup.sh format
	@clang-format -i $(SOURCES)

format-check:
	@scripts/setup.sh format
	@clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf build
