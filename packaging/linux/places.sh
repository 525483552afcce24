# Where install.sh puts Orvel and uninstall.sh removes it from; sourced by both.
# shellcheck shell=sh

programs="orvel orvel-render orvel-measure orvel-testsignal orvel-compare"

places()
{
    case "$1" in
        --system)
            vst3=/usr/local/lib/vst3
            lv2=/usr/local/lib/lv2
            bin=/usr/local/bin
            share=/usr/local/share/orvel
            ;;
        "")
            : "${HOME:?HOME is not set}"
            vst3="$HOME/.vst3"
            lv2="$HOME/.lv2"
            bin="$HOME/.local/bin"
            share="$HOME/.local/share/orvel"
            ;;
        *)
            echo "usage: $0 [--system]" >&2
            exit 2
            ;;
    esac
}
