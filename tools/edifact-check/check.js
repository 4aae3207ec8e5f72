// Reads billing data files (EDIFACT, ISO 8859-1) with the third-party parser
// of the npm package "edifact" and checks their envelope: UNB first, UNZ
// last, every message from UNH to UNT with the segment count and reference
// its UNT states, the message count and the reference of UNZ as in UNB.
//
//   node check.js FILE...
//
// Prints "FILE: OK n Segmente" per file; on the first fault of a file a line
// "FILE: FEHLER ..." and exit status 1. The segment definitions of the UN
// directories are not loaded: the segments of these messages (NAD among
// them) are defined by the billing rules, not by the UN directories.
'use strict';

const fs = require('fs');
const path = require('path');
const Parser = require('edifact/parser.js');
const Validator = require('edifact/validator.js');

function parse(text) {
  const parser = new Parser(new Validator());
  const segments = [];
  let elements;
  let components;
  let syntax = false;
  parser.onopensegment = (name) => {
    syntax = name === 'UNB';
    segments.push({ name, elements: (elements = []) });
  };
  parser.onelement = () => elements.push((components = []));
  parser.oncomponent = function (value) {
    // The first component of UNB names the character set (UNOC).
    if (syntax) {
      this.encoding(value);
      syntax = false;
    }
    components.push(value);
  };
  parser.write(text);
  parser.end();
  return segments;
}

function value(segment, element, component = 0) {
  const e = segment.elements[element];
  return e === undefined || e[component] === undefined ? '' : e[component];
}

function checkEnvelope(segments) {
  if (segments.length < 2 || segments[0].name !== 'UNB' || segments[segments.length - 1].name !== 'UNZ')
    throw new Error('Datei beginnt nicht mit UNB oder endet nicht mit UNZ');
  const unb = segments[0];
  const unz = segments[segments.length - 1];
  let messages = 0;
  let open = null;
  for (let i = 1; i < segments.length - 1; ++i) {
    const s = segments[i];
    if (s.name === 'UNH') {
      if (open) throw new Error(`UNH in Segment ${i + 1} vor dem UNT der vorigen Nachricht`);
      open = { start: i, reference: value(s, 0) };
      ++messages;
    } else if (s.name === 'UNT') {
      if (!open) throw new Error(`UNT in Segment ${i + 1} ohne UNH`);
      const count = i - open.start + 1;
      if (Number(value(s, 0)) !== count)
        throw new Error(`UNT in Segment ${i + 1} zählt ${value(s, 0)}, die Nachricht hat ${count} Segmente`);
      if (value(s, 1) !== open.reference)
        throw new Error(`UNT in Segment ${i + 1} nennt ${value(s, 1)}, UNH ${open.reference}`);
      open = null;
    } else if (!open) {
      throw new Error(`Segment ${s.name} (${i + 1}) außerhalb einer Nachricht`);
    }
  }
  if (open) throw new Error('letzte Nachricht ohne UNT');
  if (Number(value(unz, 0)) !== messages)
    throw new Error(`UNZ zählt ${value(unz, 0)} Nachrichten, die Datei hat ${messages}`);
  if (value(unz, 1) !== value(unb, 4))
    throw new Error(`UNZ-Referenz ${value(unz, 1)} ist nicht die des UNB (${value(unb, 4)})`);
}

let failed = false;
for (const file of process.argv.slice(2)) {
  const name = path.basename(file);
  try {
    const segments = parse(fs.readFileSync(file).toString('latin1'));
    checkEnvelope(segments);
    console.log(`${name}: OK ${segments.length} Segmente`);
  } catch (e) {
    console.log(`${name}: FEHLER ${e.message}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
