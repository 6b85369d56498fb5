import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { describe, expect, test } from 'vitest';
import { COMPANY_SCHEMA_TYPES } from '../../../web/engine/company-types';

interface Generator {
  TARGET: string;
  vocabulary(): { version: string; dts: string };
  companyTypes(dts: string): string[];
  companyTypesModule(names: string[], version: string): string;
}
const generator = (): Promise<Generator> => import(pathToFileURL(resolve('scripts/company-types.mjs')).href);

describe('the company types generated from schema-dts', () => {
  test('the committed list is what the script makes from the installed package', async () => {
    const gen = await generator();
    const { version, dts } = gen.vocabulary();
    expect(readFileSync(gen.TARGET, 'utf8')).toBe(gen.companyTypesModule(gen.companyTypes(dts), version));
  }, 60_000); // parsing the whole vocabulary takes seconds on a busy machine

  test('it holds the roots and their subtypes at any depth, nothing above or beside them', () => {
    expect(COMPANY_SCHEMA_TYPES).toEqual(expect.arrayContaining(
      ['LocalBusiness', 'Organization', 'Person', 'FoodEstablishment', 'Bakery', 'AccountingService', 'Dentist', 'Patient', 'NGO']));
    for (const other of ['Thing', 'Place', 'CivicStructure', 'WebSite', 'Product', 'MedicalBusiness2']) expect(COMPANY_SCHEMA_TYPES).not.toContain(other);
  });

  test('the hierarchy is read from the unions schema-dts declares, each type by its leaf', async () => {
    const { companyTypes } = await generator();
    const dts = `
      interface ThingLeaf { "@type": "Thing"; }
      export type Thing = ThingLeaf | Place | Organization | string;
      interface PlaceLeaf { "@type": "Place"; }
      export type Place = PlaceLeaf | LocalBusiness | string;
      interface OrganizationLeaf { "@type": "Organization"; }
      export type Organization = OrganizationLeaf | LocalBusiness | string;
      interface LocalBusinessLeaf { "@type": "LocalBusiness"; }
      export type LocalBusiness = LocalBusinessLeaf | FoodEstablishment | string;
      interface FoodEstablishmentLeaf { "@type": "FoodEstablishment"; }
      export type FoodEstablishment = FoodEstablishmentLeaf | Bakery | string;
      interface BakeryLeaf { "@type": "Bakery"; }
      export type Bakery = BakeryLeaf | string;
      interface PersonLeaf { "@type": "Person"; }
      export type Person = PersonLeaf | string;`;
    expect(companyTypes(dts)).toEqual(['Bakery', 'FoodEstablishment', 'LocalBusiness', 'Organization', 'Person']);
    // A vocabulary without one of the roots is refused rather than read as "no companies".
    expect(() => companyTypes(dts.replace(/export type Person = .*;/, ''))).toThrow(/Person/);
  });
});
