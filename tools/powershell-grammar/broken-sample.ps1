# Deliberately broken: the grammar check must reject it.
function Test-Broken {
    if ($a -eq {
}
$list = @(1, 2
