# The package's manual names the command as the package installs it,
# qdl-povray: every word qdl of docs/qdl.1, but where qdl-povray is
# written already, and the title.
s/^\.TH QDL /.TH QDL\\-POVRAY /
s/\<qdl\>\([^\\]\|$\)/qdl\\-povray\1/g
