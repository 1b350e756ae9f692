// Parses Windows PowerShell files with a real PowerShell grammar and fails on every syntax error
// or missing-token node, printing its line and column.
//
//   node check-syntax.cjs NODE_MODULES_FOLDER FILE...
'use strict';

const v8 = require('v8');
// Without it node waits seconds at exit for the optimizing compiler of the grammar's code.
v8.setFlagsFromString('--liftoff-only');

const fs = require('fs');
const path = require('path');

function syntaxErrors(tree) {
  const found = [];
  const cursor = tree.walk();
  let descend = true;
  for (;;) {
    const node = cursor.currentNode;
    if (descend && (node.isError || node.isMissing)) {
      const where = `${node.startPosition.row + 1}:${node.startPosition.column + 1}`;
      found.push(`${where} ${node.isMissing ? 'missing ' + node.type : 'syntax error'}`);
    }
    if (descend && node.hasError && cursor.gotoFirstChild()) continue;
    if (cursor.gotoNextSibling()) {
      descend = true;
      continue;
    }
    if (!cursor.gotoParent()) break;
    descend = false;
  }
  return found;
}

async function main() {
  const [modulesArgument, ...files] = process.argv.slice(2);
  const modules = modulesArgument && path.resolve(modulesArgument);
  if (!modules || files.length === 0) {
    console.error('usage: check-syntax.cjs NODE_MODULES_FOLDER FILE...');
    return 2;
  }
  const { Parser, Language } = require(path.join(modules, 'web-tree-sitter', 'web-tree-sitter.cjs'));
  await Parser.init();
  const grammar = path.join(modules, 'tree-sitter-powershell', 'tree-sitter-powershell.wasm');
  const powershell = await Language.load(grammar);
  const parser = new Parser();
  parser.setLanguage(powershell);
  let failed = false;
  for (const file of files) {
    const tree = parser.parse(fs.readFileSync(file, 'utf8'));
    const errors = syntaxErrors(tree);
    for (const error of errors) console.error(`${file}:${error}`);
    if (errors.length === 0) console.log(`${file}: no syntax errors`);
    failed = failed || errors.length > 0;
    tree.delete();
  }
  return failed ? 1 : 0;
}

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error);
    process.exit(2);
  });
