# bash completion for orvalune-cli
_orvalune_cli() {
    local cur prev words cword split
    _init_completion -s || return

    # After "--" every word is a name.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    case $prev in
    -o | --output | --outpu | --outp | --out | --ou | --o)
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
    --exclude | --backup | --keep-names)
        return
        ;;
    esac
    $split && return

    # A short option's value may follow it directly: -oDIR, -j4.
    if [[ $cur == -o?* ]]; then
        local IFS=$'\n'
        COMPREPLY=($(compgen -d -P -o -- "${cur#-o}"))
        compopt -o filenames 2>/dev/null
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-u --upper -l --lower -o --output= -i --in-place --backup= --check --diff -z --null
            --files-from= --files0-from= --ext= --exclude= --no-default-excludes --names-only --keep-names= --html-names --allow-xml --keep-tree -j --jobs=
            -q --quiet -v --verbose -h --help -V --version --" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
} && complete -F _orvalune_cli orvalune-cli
