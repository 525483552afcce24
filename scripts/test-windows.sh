#!/usr/bin/env bash
# Builds the Windows plug-in, tools and tests (scripts/build-windows.sh) and runs them under Wine
# on a virtual display: the unit, integration, render-tool and measurement-tool tests, then the
# demo signal through the Windows DLL in every machine, held against the Linux build's render of it.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

wine="$repo_root/cmake/wine-run.sh"
renders="$win_build_dir/renders"
# MinGW's sin, exp, expm1, log1p, tan and tanh may differ from glibc's by an ulp.
render_tolerance=1e-7

run_under_display()
{
    for program in tests/orvel_tests.exe tests/orvel_integration_tests.exe tests/orvel_window_tests.exe tools/orvel_render_tests.exe tools/orvel_measure_tests.exe; do
        echo "test-windows: $program"
        "$wine" "$win_build_dir/$program" --gtest_brief=1
    done

    mkdir -p "$renders"
    "$build_dir/tools/orvel-testsignal" "$renders/demo.wav"

    for mode in home-deck cassette multitrack broadcast studio-2 heritage; do
        "$build_dir/tools/orvel-render" "$renders/demo.wav" "$renders/linux-$mode.wav" --mode "$mode" --quiet
        # Under Wine the tool has, rarely, ended at once with a failure and no output at all; it
        # runs once more then, and a render that fails twice fails the run.
        if ! "$wine" "$win_build_dir/tools/orvel-render.exe" "$renders/demo.wav" "$renders/windows-$mode.wav" --mode "$mode" --quiet; then
            echo "test-windows: $mode, the Windows render failed; once more"
            "$wine" "$win_build_dir/tools/orvel-render.exe" "$renders/demo.wav" "$renders/windows-$mode.wav" --mode "$mode" --quiet
        fi
        echo -n "test-windows: $mode, Windows against Linux: "
        "$build_dir/tools/orvel-compare" "$renders/linux-$mode.wav" "$renders/windows-$mode.wav" --tolerance "$render_tolerance"
    done
}

if [[ "${1:-}" == "--inside-display" ]]; then
    run_under_display
    exit 0
fi

bash "$repo_root/scripts/build-windows.sh"

# The Linux tools render the reference and compare.
bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --target Orvel_VST3 orvel-render orvel-testsignal orvel-compare --parallel "$(nproc)"

"$repo_root/tests/integration/with-display.sh" bash "${BASH_SOURCE[0]}" --inside-display
echo "test-windows: all passed"
