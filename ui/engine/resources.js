// @ts-check
// The resources a page names in its content: its own Resources dictionary
// (made from the inherited one when it has none of its own), and the first
// free name of a kind of resource.

import * as mupdf from "../mupdf/mupdf.js";

/**
 * The `kind` dictionary (Font, XObject, …) of the page's own Resources. A page
 * that only inherits its Resources first gets a dictionary of its own with the
 * same entries (the values shared, not copied); shared Resources or `kind`
 * dictionaries are changed in place. Every object it answers or makes is given
 * to `hold`.
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.PDFObject} pageObj
 * @param {string} kind
 * @param {<O extends { destroy(): void }>(obj: O) => O} hold
 * @returns {mupdf.PDFObject}
 */
export function ownResources(doc, pageObj, kind, hold) {
  let res = hold(pageObj.get("Resources"));
  if (!res.isDictionary()) {
    const inherited = hold(pageObj.getInheritable("Resources"));
    res = hold(doc.newDictionary());
    if (inherited.isDictionary()) inherited.forEach((val, key) => res.put(key, hold(val)));
    pageObj.put("Resources", res);
  }
  let dict = hold(res.get(kind));
  if (!dict.isDictionary()) {
    dict = hold(doc.newDictionary());
    res.put(kind, dict);
  }
  return dict;
}

/**
 * `prefix` followed by the smallest whole number from 1 up that is not a key of `keys`.
 * @param {Set<string>} keys
 * @param {string} prefix
 */
export function freeName(keys, prefix) {
  let n = 1;
  while (keys.has(`${prefix}${n}`)) n++;
  return `${prefix}${n}`;
}
