# Placeholder: generates the simple case-folding table from Unicode's CaseFolding.txt.
set(ODD_CASEFOLD_SOURCE "")
