# bash completion for orvalune-cli
_orvalune_cli() {
    local cur prev words cword
    _init_completion -s || return

    case $prev in
    -o | --output)
        _filedir -d
        return
        ;;
    --files-from | --files0-from)
        _filedir
        return
        ;;
    -j | --jobs)
        COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur"))
        return
        ;;
    --ext)
        COMPREPLY=($(compgen -W "htm html shtml xhtml php asp jsp" -- "$cur"))
        return
        ;;
    --exclude | --backup)
        return
        ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-u --upper -l --lower -o --output -i --in-place --backup= --check --diff -z --null
            --files-from --files0-from --ext --exclude --no-default-excludes --names-only --keep-tree -j --jobs
            -q --quiet -v --verbose -h --help -V --version" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
} && complete -F _orvalune_cli orvalune-cli
